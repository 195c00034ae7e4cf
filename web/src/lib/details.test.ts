import { describe, expect, it } from 'vitest';
import type { TrackDetails } from './types';
import { discStarts, formatTotal, groupGenres, inAlbumOrder, levelFactor, readDetails, recentlyAdded, totalLabel } from './details';
import { groupAlbums } from './library';
import { track } from './testing';

function details(fields: Partial<TrackDetails>): TrackDetails {
  return {
    trackNumber: null,
    trackTotal: null,
    discNumber: null,
    discTotal: null,
    genre: '',
    trackGain: null,
    trackPeak: null,
    albumGain: null,
    albumPeak: null,
    duration: null,
    firstSeen: '',
    ...fields,
  };
}

describe('album order', () => {
  // [file, disc tag, track tag] in the catalogue's (file name) order, and the order wanted.
  it.each([
    [
      'two discs in one folder play disc by disc, not interleaved',
      [
        ['A/01 a.flac', 2, 1],
        ['A/01 b.flac', 1, 1],
        ['A/02 a.flac', 2, 2],
        ['A/02 b.flac', 1, 2],
      ],
      ['A/01 b.flac', 'A/02 b.flac', 'A/01 a.flac', 'A/02 a.flac'],
    ],
    [
      'files named by title play by track number',
      [
        ['A/Alpha.mp3', 1, 3],
        ['A/Beta.mp3', 1, 1],
        ['A/Gamma.mp3', 1, 2],
      ],
      ['A/Beta.mp3', 'A/Gamma.mp3', 'A/Alpha.mp3'],
    ],
    [
      'untagged tracks follow the numbered ones of their disc, by name (numbers by value)',
      [
        ['A/10 z.mp3', null, null],
        ['A/9 y.mp3', null, null],
        ['A/x.mp3', null, 1],
      ],
      ['A/x.mp3', 'A/9 y.mp3', 'A/10 z.mp3'],
    ],
    [
      'disc folders stand for a missing disc tag',
      [
        ['A/CD2/01 c.mp3', null, 1],
        ['A/Disc 1/02 b.mp3', null, 2],
        ['A/Disc 1/01 a.mp3', null, 1],
      ],
      ['A/Disc 1/01 a.mp3', 'A/Disc 1/02 b.mp3', 'A/CD2/01 c.mp3'],
    ],
    [
      'equal tags keep the file names’ order',
      [
        ['A/b.mp3', 1, 1],
        ['A/a.mp3', 1, 1],
      ],
      ['A/a.mp3', 'A/b.mp3'],
    ],
  ] as [string, [string, number | null, number | null][], string[]][])('%s', (_, files, wanted) => {
    const tracks = files.map(([id]) => track({ id, album: 'A' }));
    const byId = new Map(files.map(([id, disc, number]) => [id, details({ discNumber: disc, trackNumber: number })]));
    expect(inAlbumOrder(tracks, byId).map((t) => t.id)).toEqual(wanted);
    // The album the pages play is in that order.
    expect(groupAlbums(tracks, byId)[0].tracks.map((t) => t.id)).toEqual(wanted);
  });

  it('puts a header before each disc only when there are several', () => {
    const tracks = ['A/1.mp3', 'A/2.mp3', 'A/3.mp3'].map((id) => track({ id }));
    const two = new Map([
      ['A/1.mp3', details({ discNumber: 1 })],
      ['A/2.mp3', details({ discNumber: 1 })],
      ['A/3.mp3', details({ discNumber: 2 })],
    ]);
    expect(discStarts(tracks, two)).toEqual([
      { disc: 1, start: 0 },
      { disc: 2, start: 2 },
    ]);
    expect(discStarts(tracks, new Map())).toEqual([]);
  });
});

describe('level matching', () => {
  const tagged = details({ trackGain: -6, trackPeak: 0.5, albumGain: 6, albumPeak: 0.25 });
  it.each([
    ['off plays as it is', tagged, 'off', 1],
    ['album gain by default, held under its peak: +6 dB is x2, peak 0.25 allows x4', tagged, 'album', 10 ** (6 / 20)],
    ['track gain -6 dB', tagged, 'track', 10 ** (-6 / 20)],
    ['a boost the peak would clip is held to full scale', details({ trackGain: 10, trackPeak: 0.8 }), 'track', 1 / 0.8],
    ['no peak known: nothing is made louder', details({ albumGain: 4 }), 'album', 1],
    ['a peak tag that lies low raises by 15 dB at most', details({ albumGain: 40, albumPeak: 0.0001 }), 'album', 10 ** (15 / 20)],
    ['no peak known: quieter still works', details({ albumGain: -4 }), 'album', 10 ** (-4 / 20)],
    ['album mode falls back to the track gain', details({ trackGain: -3, trackPeak: 1 }), 'album', 10 ** (-3 / 20)],
    ['track mode falls back to the album gain', details({ albumGain: -2, albumPeak: 1 }), 'track', 10 ** (-2 / 20)],
    ['untagged plays as it is', details({}), 'album', 1],
    ['unknown track plays as it is', undefined, 'track', 1],
  ] as const)('%s', (_, d, mode, factor) => {
    expect(levelFactor(d, mode)).toBeCloseTo(factor, 10);
  });
});

describe('details', () => {
  it('reads the route’s answer, leaving odd values out', () => {
    const answer = readDetails({
      durationsPending: 2,
      tracks: {
        'a.flac': { trackNumber: 3, trackTotal: 12, discNumber: '1', genre: ' Jazz ', duration: 61.5, trackGain: -6.5, firstSeen: '2027-01-02T20:00:00Z' },
        'b.flac': null,
        'c.flac': { duration: -1, trackNumber: 2.5 },
      },
    });
    expect(answer.pending).toBe(2);
    expect(answer.details.get('a.flac')).toMatchObject({ trackNumber: 3, trackTotal: 12, discNumber: null, genre: 'Jazz', duration: 61.5, trackGain: -6.5 });
    expect(answer.details.has('b.flac')).toBe(false);
    expect(answer.details.get('c.flac')).toMatchObject({ duration: null, trackNumber: null });
    expect(readDetails('nonsense')).toEqual({ details: new Map(), pending: 0 });
  });

  it.each([
    [0, '0 min'],
    [20, '1 min'],
    [61, '1 min'],
    [2880, '48 min'],
    [3600, '1 hr'],
    [3780, '1 hr 3 min'],
    [NaN, '0 min'],
  ])('a total of %d s reads %s', (seconds, text) => expect(formatTotal(seconds)).toBe(text));

  it('says a total is partial while durations are missing', () => {
    const tracks = [track({ id: 'a' }), track({ id: 'b' })];
    expect(totalLabel(tracks, new Map())).toBe('');
    expect(totalLabel(tracks, new Map([['a', details({ duration: 1800 })]]))).toBe('over 30 min');
    expect(totalLabel(tracks, new Map([['a', details({ duration: 1800 })], ['b', details({ duration: 1800 })]]))).toBe('1 hr');
  });

  it('groups genres case-blind and lists the newest tracks first', () => {
    const tracks = ['a', 'b', 'c', 'd'].map((id) => track({ id }));
    const byId = new Map([
      ['a', details({ genre: 'Jazz', firstSeen: '2027-01-01T00:00:00Z' })],
      ['b', details({ genre: 'rock', firstSeen: '2027-01-03T00:00:00Z' })],
      ['c', details({ genre: 'jazz', firstSeen: '2027-01-01T00:00:00Z' })],
      ['d', details({ firstSeen: '2027-01-02T00:00:00Z' })],
    ]);
    expect(groupGenres(tracks, byId).map((g) => [g.name, g.tracks.map((t) => t.id)])).toEqual([
      ['Jazz', ['a', 'c']],
      ['rock', ['b']],
    ]);
    expect(recentlyAdded(tracks, byId).map((t) => t.id)).toEqual(['b', 'd', 'a', 'c']);
  });
});
