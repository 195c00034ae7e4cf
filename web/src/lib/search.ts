import type { Track } from './types';
import { artistOf } from './library';

/** Lower-cased, accent-blind form so "beyonce" finds "Beyoncé". */
export function fold(text: string): string {
  return text.normalize('NFD').replace(/\p{M}+/gu, '').toLowerCase();
}

export function queryWords(query: string): string[] {
  return fold(query).split(/\s+/).filter((w) => w !== '');
}

const haystacks = new WeakMap<Track, string>();

function haystack(track: Track): string {
  let text = haystacks.get(track);
  if (text === undefined) {
    text = fold(`${track.title}\n${artistOf(track)}\n${track.album}\n${track.albumArtist}`);
    haystacks.set(track, text);
  }
  return text;
}

/** Every word of the query must occur in the title, artist or album. */
export function matchesQuery(track: Track, words: string[]): boolean {
  const text = haystack(track);
  return words.every((w) => text.includes(w));
}

export function filterTracks(tracks: Track[], query: string): Track[] {
  const words = queryWords(query);
  if (words.length === 0) return tracks;
  return tracks.filter((t) => matchesQuery(t, words));
}
