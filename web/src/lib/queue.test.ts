import { describe, expect, it } from 'vitest';
import {
  addToQueue,
  currentItem,
  emptyQueue,
  moveItem,
  nextIndex,
  playList,
  playNext,
  previousIndex,
  removeAt,
  setShuffle,
  type Queue,
} from './queue';
import { seeded } from './shuffle';
import { track } from './testing';

const tracks = ['a', 'b', 'c', 'd', 'e'].map((id) => track({ id, title: id }));
const ids = (q: Queue) => q.items.map((i) => i.track.id).join('');

describe('queue', () => {
  it('plays a list from the chosen track', () => {
    const q = playList(emptyQueue, tracks, 2, false);
    expect(ids(q)).toBe('abcde');
    expect(currentItem(q)?.track.id).toBe('c');
  });

  it('inserts play-next tracks after the current one and appends added ones', () => {
    let q = playList(emptyQueue, tracks.slice(0, 3), 0, false);
    q = playNext(q, [track({ id: 'x' }), track({ id: 'y' })]);
    q = addToQueue(q, [track({ id: 'z' })]);
    expect(ids(q)).toBe('axybcz');
    expect(q.current).toBe(0);
  });

  it('starts an empty queue at the first added track', () => {
    expect(addToQueue(emptyQueue, tracks).current).toBe(0);
    expect(playNext(emptyQueue, tracks).current).toBe(0);
  });

  it('gives the same track queued twice distinct keys', () => {
    const q = addToQueue(addToQueue(emptyQueue, [tracks[0]]), [tracks[0]]);
    expect(new Set(q.items.map((i) => i.key)).size).toBe(2);
  });

  it.each([
    // removed index, expected order, expected current track
    [0, 'bcde', 'c'],
    [2, 'abde', 'd'],
    [4, 'abcd', 'c'],
  ])('removing item %i keeps the right track current', (index, order, cur) => {
    const q = removeAt(playList(emptyQueue, tracks, 2, false), index);
    expect(ids(q)).toBe(order);
    expect(currentItem(q)?.track.id).toBe(cur);
  });

  it('removing the last item while it plays moves current to the new last', () => {
    const q = removeAt(playList(emptyQueue, tracks, 4, false), 4);
    expect(currentItem(q)?.track.id).toBe('d');
    expect(removeAt(playList(emptyQueue, [tracks[0]], 0, false), 0).current).toBe(-1);
  });

  it('reorders and follows the current track', () => {
    let q = playList(emptyQueue, tracks, 1, false);
    q = moveItem(q, 1, 4);
    expect(ids(q)).toBe('acdeb');
    expect(currentItem(q)?.track.id).toBe('b');
    q = moveItem(q, 0, 2);
    expect(ids(q)).toBe('cdaeb');
    expect(moveItem(q, 0, 9)).toBe(q);
  });

  it('shuffles every other track after the current one and restores the order afterwards', () => {
    const many = Array.from({ length: 30 }, (_, i) => track({ id: `t${i}` }));
    const q = playList(emptyQueue, many, 10, false);
    const s = setShuffle(q, true, seeded(7));
    // Nothing before the current track is left behind as if it had been played.
    expect(s.current).toBe(0);
    expect(currentItem(s)?.track.id).toBe('t10');
    expect(s.items.slice(1).map((i) => i.track.id)).not.toEqual(q.items.filter((_, i) => i !== 10).map((i) => i.track.id));
    expect([...s.items].sort((a, b) => a.key - b.key)).toEqual(q.items);
    const moved = setShuffle(removeAt(addToQueue(s, [track({ id: 'new' })]), 20), false);
    expect(currentItem(moved)?.track.id).toBe('t10');
    expect(moved.items.at(-1)?.track.id).toBe('new');
    expect(moved.items).toHaveLength(30);
  });

  it.each([0, 2, 4])('a shuffled list started at track %i plays all of it', (start) => {
    const q = playList(emptyQueue, tracks, start, true, seeded(start + 1));
    expect(q.current).toBe(0);
    expect(currentItem(q)?.track.id).toBe(tracks[start].id);
    expect(ids(q).split('').sort().join('')).toBe('abcde');
  });

  it('play next while shuffled lands next in both orders', () => {
    let q = setShuffle(playList(emptyQueue, tracks, 1, false), true, seeded(3));
    q = playNext(q, [track({ id: 'x' })]);
    expect(q.items[1].track.id).toBe('x');
    q = setShuffle(q, false);
    expect(ids(q)).toBe('abxcde');
  });

  it.each([
    // current, repeat, auto, expected
    [2, 'off', true, 3],
    [4, 'off', true, -1],
    [4, 'all', true, 0],
    [2, 'one', true, 2],
    [2, 'one', false, 3],
    [4, 'one', false, 0],
  ] as const)('next from %i with repeat %s (auto %s) is %i', (current, repeat, auto, expected) => {
    expect(nextIndex(playList(emptyQueue, tracks, current, false), repeat, auto)).toBe(expected);
  });

  it.each([
    [2, 'off', 10, 2],
    [2, 'off', 1, 1],
    [0, 'off', 1, 0],
    [0, 'all', 1, 4],
  ] as const)('previous from %i with repeat %s at %is is %i', (current, repeat, position, expected) => {
    expect(previousIndex(playList(emptyQueue, tracks, current, false), repeat, position)).toBe(expected);
  });

  it('has nothing next or previous when empty', () => {
    expect(nextIndex(emptyQueue, 'all', true)).toBe(-1);
    expect(previousIndex(emptyQueue, 'all', 0)).toBe(-1);
  });
});
