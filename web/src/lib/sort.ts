import type { Track } from './types';

export type SortKey = 'title' | 'artist' | 'album' | 'year';
export type SortDirection = 'asc' | 'desc';
export interface SortOrder {
  key: SortKey;
  direction: SortDirection;
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

export function compareText(a: string, b: string): number {
  return collator.compare(a, b);
}

/**
 * Sorts a copy. Empty fields go last in either direction (nobody wants a screen of
 * blanks first), and ties keep the given order, which is the catalogue's.
 */
export function sortTracks(tracks: Track[], order: SortOrder | null): Track[] {
  if (order === null) return tracks;
  const sign = order.direction === 'asc' ? 1 : -1;
  const key = order.key;
  const indexed = tracks.map((track, index) => ({ track, index }));
  indexed.sort((x, y) => {
    const a = x.track[key];
    const b = y.track[key];
    if (a === '' || b === '') {
      if (a !== b) return a === '' ? 1 : -1;
      return x.index - y.index;
    }
    return sign * compareText(a, b) || x.index - y.index;
  });
  return indexed.map((e) => e.track);
}

/** Clicking a column sorts by it; clicking it again reverses; a third time restores. */
export function nextSortOrder(current: SortOrder | null, key: SortKey): SortOrder | null {
  if (current === null || current.key !== key) return { key, direction: 'asc' };
  if (current.direction === 'asc') return { key, direction: 'desc' };
  return null;
}
