import type { Track } from './types';
import { artistOf } from './library';

/** Lower-cased, accent-blind form so "beyonce" finds "Beyoncé". */
export function fold(text: string): string {
  return text.normalize('NFD').replace(/\p{M}+/gu, '').toLowerCase();
}

export function queryWords(query: string): string[] {
  return fold(query).split(/\s+/).filter((w) => w !== '');
}

/** What a track is found by: its title, artist and album names, folded. */
export function searchTextOf(track: Track): string {
  return fold(`${track.title}\n${artistOf(track)}\n${track.album}\n${track.albumArtist}`);
}

const made = new WeakMap<Track, string>();

/**
 * The places of the tracks where every word of the query occurs in the title, artist
 * or album (all of them for an empty query). `texts`, when given, holds each track's
 * `searchTextOf` by place (made beforehand, off the main thread); otherwise each is
 * made on first use and kept.
 */
export function findTracks(tracks: Track[], query: string, texts?: readonly string[]): number[] {
  const words = queryWords(query);
  if (words.length === 0) return tracks.map((_, i) => i);
  const given = texts && texts.length === tracks.length ? texts : null;
  const found: number[] = [];
  for (let i = 0; i < tracks.length; i++) {
    const track = tracks[i];
    let text = given ? given[i] : made.get(track);
    if (text === undefined) {
      text = searchTextOf(track);
      made.set(track, text);
    }
    const haystack = text;
    if (words.every((w) => haystack.includes(w))) found.push(i);
  }
  return found;
}
