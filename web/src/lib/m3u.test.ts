import { describe, expect, it } from 'vitest';
import { matchPaths, readM3U, toM3U8 } from './m3u';
import { track } from './testing';

const library = [
  track({ id: 'Björk/Post/01 Army of Me.flac', title: 'Army of Me', artist: 'Björk' }),
  track({ id: 'Post/01 Army of Me.flac', title: 'Other Army', artist: 'Someone' }),
  track({ id: 'loose.mp3', title: '', artist: '' }),
];

describe('M3U8 playlists', () => {
  it('writes a header, the name, a length and a name per track, and each id as its path', () => {
    const text = toM3U8({ name: 'Mix\nTwo', tracks: [library[0], library[2]] }, (t) => (t.id === 'loose.mp3' ? null : 221.6));
    expect(text).toBe('#EXTM3U\n#PLAYLIST:Mix Two\n#EXTINF:222,Björk - Army of Me\nBjörk/Post/01 Army of Me.flac\n#EXTINF:-1,\nloose.mp3\n');
  });

  it('reads back what it writes, in order', () => {
    const text = toM3U8({ name: 'Round trip', tracks: [library[2], library[0], library[2]] });
    const read = readM3U(text);
    expect(read.name).toBe('Round trip');
    expect(matchPaths(read.paths, library).found.map((t) => t.id)).toEqual(['loose.mp3', 'Björk/Post/01 Army of Me.flac', 'loose.mp3']);
  });

  it.each([
    ['the id itself', 'Björk/Post/01 Army of Me.flac', 'Björk/Post/01 Army of Me.flac'],
    ['an absolute path, the longest id winning', '/home/me/Music/Björk/Post/01 Army of Me.flac', 'Björk/Post/01 Army of Me.flac'],
    ['a file address', 'file:///home/me/Music/Bj%C3%B6rk/Post/01%20Army%20of%20Me.flac', 'Björk/Post/01 Army of Me.flac'],
    ['Windows separators and ./', '.\\Post\\01 Army of Me.flac', 'Post/01 Army of Me.flac'],
    ['nothing here', '/elsewhere/song.ogg', null],
    ['a name cut short', 'oose.mp3', null],
  ])('matches %s', (_, path, id) => {
    const { found, missing } = matchPaths([path], library);
    expect(found.map((t) => t.id)).toEqual(id === null ? [] : [id]);
    expect(missing).toBe(id === null ? 1 : 0);
  });

  it('skips comments, blank lines, a byte-order mark and Windows line ends', () => {
    expect(readM3U('\uFEFF#EXTM3U\r\n\r\n#EXTINF:1,x\r\nloose.mp3\r\n  \r\n#EXTVLCOPT:x\r\n')).toEqual({ name: null, paths: ['loose.mp3'] });
  });
});
