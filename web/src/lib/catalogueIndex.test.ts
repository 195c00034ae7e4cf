import { describe, expect, it } from 'vitest';
import { CatalogueIndexer } from './catalogueIndex';
import { indexByDetails, indexList } from './catalogueIndexing';
import { indexLibrary } from './library';
import { searchTextOf } from './search';
import { track } from './testing';
import type { TrackDetails } from './types';

const album = [
  track({ id: 'Act/Record/a.flac', title: 'A', album: 'Record', artist: 'Act' }),
  track({ id: 'Act/Record/b.flac', title: 'B', album: 'Record', artist: 'Act' }),
];
const numbered = (trackNumber: number) => ({ trackNumber, discNumber: 1 }) as TrackDetails;
// b is the first track by its tags, a by its file name.
const details = new Map([
  ['Act/Record/a.flac', numbered(2)],
  ['Act/Record/b.flac', numbered(1)],
]);

describe('the catalogue indexer', () => {
  it('puts the list it holds in the order of its first details, and the lists after it', () => {
    const indexer = new CatalogueIndexer();
    const first = indexer.indexTracks(album);
    expect(first.index.albums[0].tracks).toEqual([0, 1]);
    expect(indexer.searchTexts(first.serial)).toEqual(album.map(searchTextOf));
    expect(indexer.reorder(details, first.serial)?.albums[0].tracks).toEqual([1, 0]);
    // Asked again for the same list, or for one it no longer holds: nothing to give.
    expect(indexer.reorder(details, first.serial)).toBeNull();
    const next = indexer.indexTracks(album);
    expect(indexer.reorder(details, first.serial)).toBeNull();
    expect(next.index.albums[0].tracks).toEqual([1, 0]);
  });

  it('indexes on this thread where no worker can be had, as the worker would', async () => {
    const bytes = new TextEncoder().encode(JSON.stringify({ tracks: album })).buffer;
    const read = await indexList(bytes)(album);
    expect(read.index).toEqual(indexLibrary(album));
    const again = await indexByDetails(new ArrayBuffer(0), read.serial)(details);
    expect(again?.albums[0].tracks).toEqual([1, 0]);
  });
});
