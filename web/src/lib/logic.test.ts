import { describe, expect, it } from 'vitest';
import { fileName, formatTime } from './format';
import { findTracks, searchTextOf } from './search';
import { nextSortOrder, sortTracks } from './sort';
import { albumFolderOf, albumKey, groupAlbums, indexLibrary, lendAlbumCovers, libraryOf, readCatalogue, VARIOUS_ARTISTS } from './library';
import { shuffled, seeded } from './shuffle';
import { track } from './testing';

describe('formatTime', () => {
  it.each([
    [0, '0:00'],
    [5.9, '0:05'],
    [61, '1:01'],
    [599.99, '9:59'],
    [3600, '1:00:00'],
    [3725, '1:02:05'],
    [NaN, '0:00'],
    [Infinity, '0:00'],
    [-4, '0:00'],
  ])('%d s reads %s', (s, text) => expect(formatTime(s)).toBe(text));

  it('names a file from its id', () => {
    expect(fileName('A/B/03 Song.flac')).toBe('03 Song.flac');
    expect(fileName('loose.mp3')).toBe('loose.mp3');
  });
});

const library = [
  track({ id: 'Björk/Post/01 Army of Me.flac', title: 'Army of Me', artist: 'Björk', album: 'Post', year: '1995' }),
  track({ id: 'Björk/Post/02 Hyperballad.flac', title: 'Hyperballad', artist: 'Björk', album: 'Post', year: '1995' }),
  track({ id: 'Various/Mix/01 a.mp3', title: 'Alpha', artist: 'Zed', album: 'Mix', cover: '/c1' }),
  track({ id: 'Various/Mix/02 b.mp3', title: 'Beta', artist: 'Amy', album: 'Mix' }),
  track({ id: 'Other/Post/01 x.mp3', title: 'Track 10', artist: 'Other', album: 'Post', albumArtist: '' }),
  track({ id: 'loose.mp3', title: 'Track 9', artist: '', album: '' }),
];

describe('search', () => {
  it.each([
    ['', 6],
    ['bjork', 2],
    ['BJÖRK army', 1],
    ['post', 3],
    ['  mix   zed ', 1],
    ['nothing', 0],
    ['track', 2],
    ['unknown artist', 1],
  ])('%j finds %i tracks', (query, count) => expect(findTracks(library, query)).toHaveLength(count));

  it('searches the texts made beforehand when there is one for every track', () => {
    const texts = library.map((t) => searchTextOf(t));
    expect(findTracks(library, 'bjork', texts)).toEqual(findTracks(library, 'bjork'));
    // The texts are what is searched: here every track is "zzz".
    expect(findTracks(library, 'zzz', library.map(() => 'zzz'))).toHaveLength(library.length);
    // A set of texts that is not the list's is left aside.
    expect(findTracks(library, 'zzz', ['zzz'])).toHaveLength(0);
  });
});

describe('sorting', () => {
  const titles = (list: typeof library) => list.map((t) => t.title);

  it('sorts numbers inside text by value and ignores case', () => {
    expect(titles(sortTracks(library, { key: 'title', direction: 'asc' }))).toEqual([
      'Alpha', 'Army of Me', 'Beta', 'Hyperballad', 'Track 9', 'Track 10',
    ]);
  });

  it('keeps empty values last in both directions and ties in catalogue order', () => {
    const asc = sortTracks(library, { key: 'year', direction: 'asc' });
    expect(titles(asc).slice(0, 2)).toEqual(['Army of Me', 'Hyperballad']);
    const desc = sortTracks(library, { key: 'artist', direction: 'desc' });
    expect(desc.map((t) => t.artist)).toEqual(['Zed', 'Other', 'Björk', 'Björk', 'Amy', '']);
  });

  it('cycles ascending, descending, unsorted', () => {
    const a = nextSortOrder(null, 'album');
    const d = nextSortOrder(a, 'album');
    expect([a, d, nextSortOrder(d, 'album'), nextSortOrder(d, 'year')]).toEqual([
      { key: 'album', direction: 'asc' },
      { key: 'album', direction: 'desc' },
      null,
      { key: 'year', direction: 'asc' },
    ]);
  });
});

describe('albums and artists', () => {
  const albums = groupAlbums(library);

  it('keeps same-named albums of different acts apart', () => {
    const posts = albums.filter((a) => a.title === 'Post');
    expect(posts.map((a) => a.artist).sort()).toEqual(['Björk', 'Other']);
  });

  it('keeps a compilation together and calls it Various Artists', () => {
    const mix = albums.find((a) => a.title === 'Mix')!;
    expect(mix.tracks.map((t) => t.title)).toEqual(['Alpha', 'Beta']);
    expect(mix.artist).toBe(VARIOUS_ARTISTS);
    expect(mix.cover).toBe('/c1');
  });

  it('keeps discs of one album together through the album artist or top folder', () => {
    const discs = [
      track({ id: 'Act/Big/CD1/01 a.flac', album: 'Big', artist: 'Act' }),
      track({ id: 'Act/Big/CD2/01 b.flac', album: 'Big', artist: 'Act feat. Guest' }),
    ];
    expect(albumKey(discs[0])).toBe(albumKey(discs[1]));
    expect(groupAlbums(discs)).toHaveLength(1);
  });

  it.each([
    ['Rock/Act A/Greatest Hits/01 a.flac', 'Rock/Act A/Greatest Hits'],
    ['Act/Big/CD1/01 a.flac', 'Act/Big'],
    ['Act/Big/Disc 2/flac/01 a.flac', 'Act/Big'],
    ['Act/Big/Discography/01 a.flac', 'Act/Big/Discography'],
    ['CD2/01 a.flac', 'CD2'],
    ['loose.mp3', ''],
  ])('%s lives in the album folder %j', (id, folder) => expect(albumFolderOf(id)).toBe(folder));

  it('groups by album folder and name, never by the name alone', () => {
    const genre = [
      track({ id: 'Rock/Act A/Greatest Hits/01 a.flac', album: 'Greatest Hits', artist: 'Act A' }),
      track({ id: 'Rock/Act B/Greatest Hits/01 b.flac', album: 'Greatest Hits', artist: 'Act B' }),
      track({ id: 'Rock/Act B/Greatest Hits/CD2/01 c.flac', album: 'Greatest Hits', artist: 'Act B' }),
      // Two albums kept loose in one folder stay two albums.
      track({ id: 'Singles/x.mp3', album: 'One', artist: 'Act C' }),
      track({ id: 'Singles/y.mp3', album: 'Two', artist: 'Act C' }),
    ];
    const grouped = groupAlbums(genre);
    expect(grouped.map((a) => `${a.title}/${a.artist}/${a.tracks.length}`)).toEqual([
      'Greatest Hits/Act A/1',
      'Greatest Hits/Act B/2',
      'One/Act C/1',
      'Two/Act C/1',
    ]);
  });

  it("lends an album's picture to its tracks that have none", () => {
    const lent = lendAlbumCovers(library, indexLibrary(library).albums);
    expect(lent.filter((t) => t.album === 'Mix').map((t) => t.cover)).toEqual(['/c1', '/c1']);
    expect(lent.find((t) => t.album === 'Post')!.cover).toBe('');
    expect(lent[0]).toBe(library[0]);
  });

  it('puts albums without an artist last and takes the first year', () => {
    expect(albums.at(-1)!.tracks[0].id).toBe('loose.mp3');
    expect(albums.find((a) => a.artist === 'Björk')!.year).toBe('1995');
  });

  it('lists each act once with its albums', () => {
    const { artists } = libraryOf(library, indexLibrary(library));
    expect(artists.map((a) => a.name)).toEqual(['Amy', 'Björk', 'Other', 'Zed', '']);
    expect(artists[1].tracks).toHaveLength(2);
    expect(artists[1].albums).toHaveLength(1);
  });
});

describe('readCatalogue', () => {
  it('reads the tracks and skips entries that cannot be played', () => {
    const doc = {
      source: 'local-simulation',
      count: 3,
      tracks: [
        { id: 'a.mp3', title: 'A', artist: 'X', album: '', albumArtist: '', year: '2001', cover: '', url: '/m?a', qualityUrl: '/q?a', source: 'local-simulation', sourceUrl: null },
        { id: 'b.mp3', title: 7, url: '/m?b' },
        { id: 'c.mp3' },
        null,
      ],
    };
    const tracks = readCatalogue(doc);
    expect(tracks.map((t) => t.id)).toEqual(['a.mp3', 'b.mp3']);
    expect(tracks[1].title).toBe('');
    expect(readCatalogue({})).toEqual([]);
    expect(readCatalogue(null)).toEqual([]);
  });
});

describe('shuffle', () => {
  it('is a permutation and repeatable with a seed', () => {
    const list = Array.from({ length: 50 }, (_, i) => i);
    const a = shuffled(list, seeded(1));
    expect([...a].sort((x, y) => x - y)).toEqual(list);
    expect(a).not.toEqual(list);
    expect(shuffled(list, seeded(1))).toEqual(a);
    expect(list[0]).toBe(0);
  });
});
