import { describe, expect, it } from 'vitest';
import { collectDrop } from './drop';
import { dropAddress, droppedTrack, dropId } from './api';

// Just enough of the browser's file-system entries to walk a dropped folder.
function file(fullPath: string) {
  const name = fullPath.slice(fullPath.lastIndexOf('/') + 1);
  return { name, fullPath, isFile: true, isDirectory: false, file: (ok: (f: unknown) => void) => ok({ name }) };
}
function folder(fullPath: string, children: unknown[], batch = 2) {
  const name = fullPath.slice(fullPath.lastIndexOf('/') + 1);
  return {
    name,
    fullPath,
    isFile: false,
    isDirectory: true,
    createReader: () => {
      let at = 0;
      // Hands the entries out in small batches, as Chromium does with large folders.
      return { readEntries: (ok: (e: unknown[]) => void) => ok(children.slice(at, (at += batch))) };
    },
  };
}
function transfer(entries: unknown[]) {
  return {
    items: entries.map((entry) => ({ kind: 'file', webkitGetAsEntry: () => entry, getAsFile: () => null })),
    files: [],
  } as unknown as DataTransfer;
}

describe('collectDrop', () => {
  it('walks folders in every batch, keeps relative paths, and skips hidden files', async () => {
    const drop = transfer([
      file('/loose.mp3'),
      folder('/Album', [
        file('/Album/10 Ten.flac'),
        file('/Album/.DS_Store'),
        file('/Album/2 Two.flac'),
        folder('/Album/CD2', [file('/Album/CD2/01 One.flac')]),
        file('/Album/cover.jpg'),
      ]),
    ]);
    const files = await collectDrop(drop);
    expect(files.map((f) => [(f.file as { name: string }).name, f.path])).toEqual([
      ['loose.mp3', null],
      ['2 Two.flac', 'Album/2 Two.flac'],
      ['10 Ten.flac', 'Album/10 Ten.flac'],
      ['01 One.flac', 'Album/CD2/01 One.flac'],
      ['cover.jpg', 'Album/cover.jpg'],
    ]);
  });
});

describe('drop answers', () => {
  it('encodes the name and the folder path into the address', () => {
    expect(dropAddress('07 A & B?.mp3', null)).toBe('/api/simulation/drop?name=07%20A%20%26%20B%3F.mp3');
    expect(dropAddress('x.flac', 'My Album/CD 1/x.flac')).toBe(
      '/api/simulation/drop?name=x.flac&path=My%20Album%2FCD%201%2Fx.flac',
    );
  });

  it('turns the answer into a playable dropped track, or refuses one without a url', () => {
    const track = droppedTrack({ id: '0123456789abcdef.mp3', url: '/api/simulation/drop-media?id=0123456789abcdef.mp3', cover: '', title: 'Song', artist: 'Act', album: '', year: '2001' });
    expect(track).toMatchObject({ title: 'Song', artist: 'Act', year: '2001', dropped: true, qualityUrl: '' });
    expect(droppedTrack({ id: 'x' })).toBeNull();
    expect(droppedTrack(null)).toBeNull();
  });
});

describe('dropId', () => {
  it('is the first 16 hex digits of the SHA-1 and the lower-cased extension', async () => {
    // SHA-1 of no bytes is da39a3ee5e6b4b0d3255bfef95601890afd80709.
    expect(await dropId(new Blob([]), 'x.WAV')).toBe('da39a3ee5e6b4b0d.wav');
    expect(await dropId(new Blob(['abc']), 'Song.Mp3')).toBe('a9993e364706816a.mp3');
    expect(await dropId(new Blob(['abc']), 'noext')).toBeNull();
  });
});
