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
 * Every word of the query must occur in the title, artist or album. `texts`, when
 * given, holds each track's `searchTextOf` by place (made beforehand, off the main
 * thread); otherwise each is made on first use and kept.
 */
export function filterTracks(tracks: Track[], query: string, texts?: readonly string[]): Track[] {
  const words = queryWords(query);
  if (words.length === 0) return tracks;
  const given = texts && texts.length === tracks.length ? texts : null;
  const found: Track[] = [];
  for (let i = 0; i < tracks.length; i++) {
    const track = tracks[i];
    let text = given ? given[i] : made.get(track);
    if (text === undefined) {
      text = searchTextOf(track);
      made.set(track, text);
    }
    const haystack = text;
    if (words.every((w) => haystack.includes(w))) found.push(track);
  }
  return found;
}
