import type { Track, TrackDetails } from './types';
import { albumKeys, indexLibrary, type LibraryIndex } from './library';
import type { OrderById } from './details';
import { searchTextOf } from './search';

/**
 * What the pages make of a track list beyond its tracks: its albums and acts (by
 * place in the list) and each track's search text. Made by the catalogue worker from
 * its own reading of the list's bytes while the main thread reads the same bytes for
 * the tracks it keeps; on the main thread itself where no worker can be had.
 */
export class CatalogueIndexer {
  private serial = 0;
  /** The last list indexed, until its albums are put in the order of its first details. */
  private held: { serial: number; tracks: Track[]; keys: string[] } | null = null;
  /** The discs and numbers of the last details: a new list's albums are put in their order. */
  private order: OrderById = new Map();

  /** A list's index, and the serial that names the list to this indexer. */
  indexTracks(tracks: Track[]): { serial: number; index: LibraryIndex } {
    const keys = albumKeys(tracks);
    const serial = ++this.serial;
    this.held = { serial, tracks, keys };
    return { serial, index: indexLibrary(tracks, this.order, keys) };
  }

  /** Each track's search text by place, for the list named (empty when it is no longer held). */
  searchTexts(serial: number): string[] {
    return this.held?.serial === serial ? this.held.tracks.map(searchTextOf) : [];
  }

  /**
   * Takes the order of new details; with `regroup` (a list's serial), that list's
   * index again in their order, when it is still the list held.
   */
  reorder(order: OrderById, regroup: number | null): LibraryIndex | null {
    this.order = order;
    if (regroup === null || this.held?.serial !== regroup) return null;
    const { tracks, keys } = this.held;
    // The list's own order is made; it is not needed here any longer.
    this.held = null;
    return indexLibrary(tracks, order, keys);
  }
}

/** As much of the details as the albums' order needs, kept small for the worker to hold. */
export function orderOf(details: ReadonlyMap<string, TrackDetails>): OrderById {
  const order = new Map<string, Pick<TrackDetails, 'discNumber' | 'trackNumber'>>();
  for (const [id, d] of details) {
    if (d.discNumber !== null || d.trackNumber !== null) order.set(id, { discNumber: d.discNumber, trackNumber: d.trackNumber });
  }
  return order;
}
