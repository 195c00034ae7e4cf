import { afterEach, describe, expect, it, vi } from 'vitest';
import { checkedRemembered, REMEMBERED_KEYS } from './remembered';

const track = (id: string) => ({
  id,
  title: id,
  artist: 'A',
  album: 'B',
  albumArtist: 'A',
  year: '2001',
  cover: '',
  url: `/m/${id}`,
  qualityUrl: '',
});

// Everything the pages remember, each in its right form.
const whole: Record<string, unknown> = {
  settings: { volume: 0.5, muted: true, shuffle: false, repeat: 'all', levelMatching: 'track' },
  queue: { tracks: [track('q1'), track('q2')], current: 1 },
  queueCurrent: 1,
  position: 12.5,
  dropped: [{ ...track('d1'), dropped: true }],
  wholeLibrary: true,
  view: '#/album/x',
  playlists: [{ id: 'p1', name: 'Mine', tracks: [track('q1')] }],
  later: { kept: 'as it is' },
};

function readBack(state: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(state)) {
    const checked = checkedRemembered(key, value);
    if (checked !== undefined) out[key] = checked;
  }
  return out;
}

const without = <T extends Record<string, unknown>>(object: T, key: string) => {
  const copy: Record<string, unknown> = { ...object };
  delete copy[key];
  return copy;
};

describe('the remembered state read back', () => {
  afterEach(() => vi.restoreAllMocks());

  // One wrong value each: it alone is left out (with a warning), the rest read as written.
  const settings = whole.settings as Record<string, unknown>;
  const queue = whole.queue as Record<string, unknown>;
  const cases: { key: string; wrong: unknown; read: unknown; warned: string }[] = [
    { key: 'settings', wrong: null, read: undefined, warned: 'settings' },
    { key: 'settings', wrong: { ...settings, volume: 'loud' }, read: without(settings, 'volume'), warned: 'settings.volume' },
    { key: 'settings', wrong: { ...settings, muted: 'no' }, read: without(settings, 'muted'), warned: 'settings.muted' },
    { key: 'settings', wrong: { ...settings, shuffle: 1 }, read: without(settings, 'shuffle'), warned: 'settings.shuffle' },
    { key: 'settings', wrong: { ...settings, repeat: 'twice' }, read: without(settings, 'repeat'), warned: 'settings.repeat' },
    { key: 'settings', wrong: { ...settings, levelMatching: true }, read: without(settings, 'levelMatching'), warned: 'settings.levelMatching' },
    { key: 'queue', wrong: [1, 2], read: undefined, warned: 'queue' },
    { key: 'queue', wrong: { ...queue, tracks: 'all' }, read: without(queue, 'tracks'), warned: 'queue.tracks' },
    { key: 'queue', wrong: { ...queue, current: '1' }, read: without(queue, 'current'), warned: 'queue.current' },
    { key: 'queue', wrong: { ...queue, tracks: [track('q1'), { id: 7 }] }, read: { ...queue, tracks: [track('q1')] }, warned: 'queue.tracks[1]' },
    { key: 'queueCurrent', wrong: '1', read: undefined, warned: 'queueCurrent' },
    { key: 'position', wrong: 'late', read: undefined, warned: 'position' },
    { key: 'dropped', wrong: { a: 1 }, read: undefined, warned: 'dropped' },
    { key: 'dropped', wrong: [track('d1'), 'd2'], read: [track('d1')], warned: 'dropped[1]' },
    { key: 'dropped', wrong: [{ ...track('d1'), title: 7 }], read: [{ ...track('d1'), title: '' }], warned: 'dropped[0].title' },
    { key: 'dropped', wrong: [{ ...track('d1'), dropped: 'yes' }], read: [track('d1')], warned: 'dropped[0].dropped' },
    { key: 'wholeLibrary', wrong: 'yes', read: undefined, warned: 'wholeLibrary' },
    { key: 'view', wrong: { album: 'x' }, read: undefined, warned: 'view' },
    { key: 'playlists', wrong: 'Mine', read: undefined, warned: 'playlists' },
    { key: 'playlists', wrong: [{ id: 'p1', name: 3, tracks: [track('q1')] }], read: [{ id: 'p1', tracks: [track('q1')] }], warned: 'playlists[0].name' },
    { key: 'playlists', wrong: [{ id: 'p1', name: 'Mine', tracks: {} }], read: [{ id: 'p1', name: 'Mine' }], warned: 'playlists[0].tracks' },
    { key: 'playlists', wrong: [7, ...(whole.playlists as unknown[])], read: whole.playlists, warned: 'playlists[0]' },
  ];

  it.each(cases)('$warned: only it is left out', ({ key, wrong, read, warned }) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const expected = read === undefined ? without(whole, key) : { ...whole, [key]: read };
    expect(readBack({ ...whole, [key]: wrong })).toEqual(expected);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0][0]).toContain(`Remembered ${warned} left out`);
  });

  it('has a wrong-value case for every key it checks, and takes a right state as it is', () => {
    expect(new Set(cases.map((c) => c.key))).toEqual(new Set(REMEMBERED_KEYS));
    const warn = vi.spyOn(console, 'warn');
    expect(readBack(whole)).toEqual(whole);
    expect(warn).not.toHaveBeenCalled();
  });

  it('reads a track kept without its names (as the host leaves a wrong one out) with empty names', () => {
    expect(checkedRemembered('dropped', [{ id: 'd1', url: '/m/d1' }])).toEqual([
      { id: 'd1', url: '/m/d1', title: '', artist: '', album: '', albumArtist: '', year: '', cover: '', qualityUrl: '' },
    ]);
  });
});
