import type { RepeatMode, Track } from './types';
import { shuffled, type Random } from './shuffle';

export interface QueueItem {
  /** Unique within the queue, so the same track can be queued twice. */
  key: number;
  track: Track;
}

export interface Queue {
  items: QueueItem[];
  /** Index of the current item, -1 when nothing is chosen. */
  current: number;
  /** The order before shuffling, kept so that un-shuffling restores it. */
  unshuffled: QueueItem[] | null;
  nextKey: number;
}

export const emptyQueue: Queue = { items: [], current: -1, unshuffled: null, nextKey: 1 };

function wrap(queue: Queue, tracks: readonly Track[]): [QueueItem[], number] {
  let key = queue.nextKey;
  return [tracks.map((track) => ({ key: key++, track })), key];
}

export function currentItem(queue: Queue): QueueItem | null {
  return queue.items[queue.current] ?? null;
}

/** Replaces the queue with a list and starts at one of its tracks. */
export function playList(
  queue: Queue,
  tracks: readonly Track[],
  start: number,
  shuffle: boolean,
  random?: Random,
): Queue {
  const [items, nextKey] = wrap(queue, tracks);
  const fresh: Queue = { items, current: Math.min(Math.max(start, 0), items.length - 1), unshuffled: null, nextKey };
  return shuffle ? setShuffle(fresh, true, random) : fresh;
}

/** Inserts tracks right after the current one. */
export function playNext(queue: Queue, tracks: readonly Track[]): Queue {
  const [added, nextKey] = wrap(queue, tracks);
  const at = queue.current + 1;
  const items = [...queue.items.slice(0, at), ...added, ...queue.items.slice(at)];
  let unshuffled = queue.unshuffled;
  if (unshuffled) {
    const cur = currentItem(queue);
    const pos = cur ? unshuffled.findIndex((i) => i.key === cur.key) + 1 : unshuffled.length;
    unshuffled = [...unshuffled.slice(0, pos), ...added, ...unshuffled.slice(pos)];
  }
  return { items, current: queue.current === -1 && items.length > 0 ? 0 : queue.current, unshuffled, nextKey };
}

export function addToQueue(queue: Queue, tracks: readonly Track[]): Queue {
  const [added, nextKey] = wrap(queue, tracks);
  return {
    items: [...queue.items, ...added],
    current: queue.current === -1 && added.length > 0 ? queue.items.length : queue.current,
    unshuffled: queue.unshuffled ? [...queue.unshuffled, ...added] : null,
    nextKey,
  };
}

export function removeAt(queue: Queue, index: number): Queue {
  if (index < 0 || index >= queue.items.length) return queue;
  const gone = queue.items[index];
  const items = queue.items.filter((_, i) => i !== index);
  let current = queue.current;
  if (index < current) current--;
  else if (index === current && current >= items.length) current = items.length - 1;
  return {
    ...queue,
    items,
    current,
    unshuffled: queue.unshuffled ? queue.unshuffled.filter((i) => i.key !== gone.key) : null,
  };
}

/** Moves one item; the current track stays current wherever it goes. */
export function moveItem(queue: Queue, from: number, to: number): Queue {
  const n = queue.items.length;
  if (from < 0 || from >= n || to < 0 || to >= n || from === to) return queue;
  const items = queue.items.slice();
  const [moved] = items.splice(from, 1);
  items.splice(to, 0, moved);
  const cur = currentItem(queue);
  return { ...queue, items, current: cur ? items.indexOf(cur) : queue.current };
}

/**
 * Shuffling puts the current track first and every other one after it in random
 * order, so nothing is passed over or looks played; turning it off restores the order.
 */
export function setShuffle(queue: Queue, on: boolean, random?: Random): Queue {
  if (on) {
    if (queue.unshuffled) return queue;
    const cur = currentItem(queue);
    const rest = shuffled(queue.items.filter((item) => item !== cur), random);
    return { ...queue, items: cur ? [cur, ...rest] : rest, current: cur ? 0 : -1, unshuffled: queue.items };
  }
  if (!queue.unshuffled) return queue;
  const cur = currentItem(queue);
  const items = queue.unshuffled;
  return { ...queue, items, current: cur ? items.indexOf(cur) : -1, unshuffled: null };
}

export function clearQueue(queue: Queue): Queue {
  return { ...emptyQueue, nextKey: queue.nextKey };
}

/**
 * The index to play after the current one, or -1 at the end.
 * `auto` is true when the track simply ended: only then does repeat-one replay it.
 */
export function nextIndex(queue: Queue, repeat: RepeatMode, auto: boolean): number {
  const n = queue.items.length;
  if (n === 0) return -1;
  if (auto && repeat === 'one') return queue.current;
  if (queue.current + 1 < n) return queue.current + 1;
  return repeat === 'off' ? -1 : 0;
}

/** Previous restarts the track once it has played a few seconds, as players do. */
export const RESTART_AFTER_SECONDS = 3;

export function previousIndex(queue: Queue, repeat: RepeatMode, position: number): number {
  const n = queue.items.length;
  if (n === 0) return -1;
  if (position > RESTART_AFTER_SECONDS || queue.current < 0) return queue.current < 0 ? 0 : queue.current;
  if (queue.current > 0) return queue.current - 1;
  return repeat === 'all' ? n - 1 : 0;
}

export function jumpTo(queue: Queue, index: number): Queue {
  if (index < 0 || index >= queue.items.length) return queue;
  return { ...queue, current: index };
}
