import type { LevelMatching, RepeatMode, Track } from './types';
import * as Q from './queue';
import { fetchQuality } from './api';
import { cannotDecode } from './playable';
import { knownUnplayable, markPlayable, markUnplayable, musicFolderReadable, whenFolderReadable, whyUnplayable } from './playability.svelte';
import { fileName } from './format';
import { qualityMark, qualityText } from './quality';
import { load, save } from './storage';
import { lib, notify, whenDetailsArrive } from './app.svelte';
import { levelFactor } from './details';
import * as joiner from './joiner';
import { meantToPlay, shownPlayback, stepPlayback, type Arrival, type FailureCause, type Playback, type PlaybackEvent } from './playback';
import { inWindow, postToHost } from './host';

interface Remembered {
  volume: number;
  muted: boolean;
  shuffle: boolean;
  repeat: RepeatMode;
  levelMatching: LevelMatching;
}

const DEFAULT_SETTINGS: Remembered = { volume: 0.8, muted: false, shuffle: false, repeat: 'off', levelMatching: 'album' };
// A setting left out as damaged takes its default; the others stay as remembered.
const settings: Remembered = { ...DEFAULT_SETTINGS, ...load<Partial<Remembered>>('settings', {}) };
const LEVEL_MODES: LevelMatching[] = ['off', 'track', 'album'];

/**
 * The queue as the player holds it: replaced whole at every change, never edited, so
 * it is kept as it is instead of being watched item by item (a queue of a whole
 * library would otherwise take thousands of proxies each time it is looked at).
 * Deep state leaves objects of a class of their own as they are.
 */
class KeptQueue implements Q.Queue {
  items: Q.QueueItem[];
  current: number;
  unshuffled: Q.QueueItem[] | null;
  nextKey: number;
  constructor(queue: Q.Queue) {
    this.items = queue.items;
    this.current = queue.current;
    this.unshuffled = queue.unshuffled;
    this.nextKey = queue.nextKey;
  }
}
function kept(queue: Q.Queue): Q.Queue {
  return queue instanceof KeptQueue ? queue : new KeptQueue(queue);
}

export const player = $state({
  queue: kept(Q.emptyQueue),
  /** What the current track is doing; `playing`, `waiting` and `error` are read off it. */
  playback: { is: 'empty' } as Playback,
  playing: false,
  /** True while the element waits for data after a play or seek. */
  waiting: false,
  position: 0,
  duration: 0,
  buffered: [] as [number, number][],
  volume: Math.min(1, Math.max(0, Number(settings.volume) || 0)),
  muted: !!settings.muted,
  shuffle: !!settings.shuffle,
  repeat: (['off', 'all', 'one'].includes(settings.repeat) ? settings.repeat : 'off') as RepeatMode,
  /** ReplayGain applied in the audio graph: by the album's gain (the default), the track's, or none. */
  levelMatching: (LEVEL_MODES.includes(settings.levelMatching) ? settings.levelMatching : 'album') as LevelMatching,
  /** Why the current track is not playing, in words for the user. */
  error: '',
  /** The quality line as listeners read it, and its "Lossless" or "Hi-Res" mark. */
  quality: '',
  qualityMark: '' as '' | 'Lossless' | 'Hi-Res',
  codec: null as string | null,
});

/** The element playing the current track. */
let audio: HTMLAudioElement | null = null;
/**
 * A second element that is started on the track to follow by a timer shortly before
 * the current one runs out: the joiner holds its sound back and splices it onto the
 * last sample of the one before. Then the two swap roles.
 *
 * An element is given its track only as it is asked to play, never ahead: in WebKit
 * on a sound server an element that sat loaded (even its metadata alone) is heard
 * late by about as long as it sat, while a freshly loaded one starts at once.
 */
let spare: HTMLAudioElement | null = null;
/** Both elements, in the order the joiner knows them. */
let elements: HTMLAudioElement[] = [];
/** Seconds the shown position moves by at least while a track plays. */
const POSITION_STEP = 0.25;
/** The queue item (by key) the spare element is to play next. */
let prepared: number | null = null;
let joinTimer: ReturnType<typeof setTimeout> | undefined;
let qualityRequest: AbortController | null = null;
let warmed = '';
let pendingSeek: number | null = null;
/** How the current track was reached: an unplayable one is passed over in the same direction. */
let arrival: Arrival = { by: 'choice', skipped: 0 };
/** The current element while it has let its track go (see releaseIdle); its events are not the track's. */
let released: HTMLAudioElement | null = null;

/** The one place the playback changes, and what the pages show of it with it. */
function enter(event: PlaybackEvent) {
  const playback = stepPlayback(player.playback, event);
  player.playback = playback;
  const shown = shownPlayback(playback);
  player.playing = shown.playing;
  player.waiting = shown.waiting;
  player.error = shown.error;
  // Said in the console, which the window's host writes to its log at debug: a track
  // that will not play says so in the page alone otherwise.
  if (shown.error && (playback.is === 'blocked' || playback.is === 'failed')) console.warn(`Playback ${playback.is}: ${shown.error}`);
}

function failedBecause(cause: FailureCause): boolean {
  return player.playback.is === 'failed' && player.playback.cause === cause;
}

export function currentTrack(): Track | null {
  return Q.currentItem(player.queue)?.track ?? null;
}

function rememberSettings() {
  save('settings', {
    volume: player.volume,
    muted: player.muted,
    shuffle: player.shuffle,
    repeat: player.repeat,
    levelMatching: player.levelMatching,
  });
}

/** The track each element holds, for the level its sound is matched to. */
const held = new Map<HTMLMediaElement, Track>();

function hold(element: HTMLMediaElement, track: Track) {
  held.set(element, track);
  joiner.setTrackLevel(element, levelFactor(lib.details.get(track.id), player.levelMatching));
}

/** Matches the levels again: the setting changed, or the tracks' details came in. */
export function refreshLevels() {
  for (const [element, track] of held) hold(element, track);
}
whenDetailsArrive(refreshLevels);

export function setLevelMatching(mode: LevelMatching) {
  player.levelMatching = mode;
  rememberSettings();
  refreshLevels();
}

let saveTimer: ReturnType<typeof setTimeout> | undefined;
/** The items last written: a step to another track of the same queue writes its place alone. */
let savedItems: readonly Q.QueueItem[] | null = null;
/**
 * The queue is written when it changes, the current place on its own when only it
 * moves (a whole library's queue is not written again at every Next), the position at
 * most every couple of seconds.
 */
function rememberQueue() {
  const items = player.queue.items;
  if (items !== savedItems) {
    save('queue', { tracks: items.map((i) => $state.snapshot(i.track)), current: player.queue.current });
    savedItems = items;
  }
  save('queueCurrent', player.queue.current);
  rememberPosition(true);
}

function rememberPosition(now = false) {
  clearTimeout(saveTimer);
  const write = () => save('position', player.position);
  if (now) write();
  else saveTimer = setTimeout(write, 2000);
}

function loadQuality(track: Track) {
  qualityRequest?.abort();
  qualityRequest = new AbortController();
  player.quality = '';
  player.qualityMark = '';
  player.codec = null;
  fetchQuality(track.qualityUrl, qualityRequest.signal).then((q) => {
    if (q && currentTrack()?.url === track.url) {
      player.quality = qualityText(q);
      player.qualityMark = qualityMark(q);
      player.codec = q.codec;
      if (failedBecause('undecodable')) {
        enter({ on: 'failed', message: sentence(cannotDecode(track.id, q.codec)), cause: 'undecodable' });
      }
    }
  });
}

/** Loads the current queue item into the element; plays it when asked. */
function loadCurrent(autoplay: boolean, startAt = 0) {
  const track = currentTrack();
  released = null;
  enter({ on: 'loaded', track: track !== null, play: autoplay });
  player.position = startAt;
  player.duration = 0;
  player.buffered = [];
  if (!audio) return;
  if (!track) {
    audio.removeAttribute('src');
    audio.load();
    updateMediaSession();
    return;
  }
  loadQuality(track);
  updateMediaSession();
  const known = knownUnplayable(track);
  if (known !== null) {
    audio.removeAttribute('src');
    audio.load();
    passOver(track, known, autoplay);
    return;
  }
  pendingSeek = startAt > 0 ? startAt : null;
  const spareTaken = takeSpare(startAt);
  if (spareTaken && arrival.by === 'end') joiner.joinTo(audio);
  else joiner.switchedTo(audio);
  if (autoplay) playElement(startAt);
  else {
    // Shown with its length, but nothing more is loaded until it plays.
    audio.preload = 'metadata';
    audio.src = track.url;
    hold(audio, track);
  }
}

/** Makes the spare element the current one when it already holds the current track. */
function takeSpare(startAt: number): boolean {
  const item = Q.currentItem(player.queue);
  cancelJoin();
  if (!audio || !spare || !item || prepared !== item.key || startAt > 0) return false;
  const before = audio;
  audio = spare;
  spare = before;
  prepared = null;
  markCurrent();
  // At a join the track before has a moment left to play out; anywhere else it stops.
  if (!(before.duration - before.currentTime < SPLICE_LEAD_MS / 1000 + 0.25)) before.pause();
  return true;
}

/** The element heard is marked in the page, for whoever looks at it from outside (tests, benchmarks). */
function markCurrent() {
  audio?.setAttribute('data-current', '');
  spare?.removeAttribute('data-current');
}

/** Chooses the track the spare element will play next (it is loaded as it starts). */
function prepareNext() {
  const index = Q.nextIndex(player.queue, player.repeat, true);
  const item = player.queue.items[index];
  prepared = spare && item && index !== player.queue.current && whyUnplayable(item.track) === null ? item.key : null;
}

function cancelJoin() {
  clearTimeout(joinTimer);
  joinTimer = undefined;
}

/**
 * Within the last second the join is timed in two steps: a first timer wakes shortly
 * before the end and reads the time left again, so that the second, which starts the
 * next track, is not thrown off by a late first wake-up.
 */
function armJoin() {
  if (joinTimer !== undefined || !audio || (audio.paused && !audio.ended) || prepared === null) return;
  const first = timeLeft();
  // The graph has not said yet how far the sound has come: a later time update arms it.
  if (first === null) return;
  const lead = joiner.splicing() ? SPLICE_LEAD_MS : JOIN_LEAD_MS;
  joinTimer = setTimeout(() => {
    const left = timeLeft() ?? JOIN_CLOSE_IN;
    joinTimer = setTimeout(join, Math.max(0, left * 1000 - lead));
  }, Math.max(0, (first - JOIN_CLOSE_IN) * 1000));
}

/**
 * Seconds until the current track's end is heard. Where the joiner splices, from how
 * far its sound has come into the graph (null until the graph says): in WebKitGTK the
 * element's own clock runs about a second ahead of that.
 */
function timeLeft(): number | null {
  if (!audio) return null;
  if (joiner.splicing()) return joiner.untilHeardEnd(audio);
  return audio.duration - audio.currentTime;
}

/** Seconds before the end at which the second step of the join is set. */
const JOIN_CLOSE_IN = 0.5;
/**
 * How long before the end the next track is started: an element asked to play takes
 * about this long to be heard (measured in Chromium with bench/player_audio.mjs).
 */
const JOIN_LEAD_MS = 20;
/**
 * How early the next track is started where the joiner splices: early enough that a
 * freshly loaded element is sounding before the last sample of the one before on a
 * busy machine too, late enough that what the joiner holds back stays a small delay.
 */
const SPLICE_LEAD_MS = 300;

function join() {
  joinTimer = undefined;
  const index = Q.nextIndex(player.queue, player.repeat, true);
  if (!audio || (audio.paused && !audio.ended) || player.queue.items[index]?.key !== prepared) return;
  setQueue(Q.jumpTo(player.queue, index), true, { by: 'end' });
}

/**
 * Plays the current element from where it stands, loading its track afresh: on a sound
 * server an element that sat loaded or paused would be heard only after about as long
 * again. The place to start from goes with the address, and the element is started
 * once it stands there, so nothing before it sounds.
 */
function playElement(from?: number) {
  const track = currentTrack();
  if (!audio || !track) return;
  const at = from ?? pendingSeek ?? audio.currentTime;
  pendingSeek = null;
  released = null;
  enter({ on: 'asked' });
  audio.preload = 'auto';
  const place = at.toFixed(3);
  audio.src = Number(place) > 0 ? `${track.url}#t=${place}` : track.url;
  hold(audio, track);
  watchClock(true);
  joiner.routeThrough(elements);
  joiner.willPlay(audio, at);
  const element = audio;
  const address = element.src;
  const start = () => {
    if (element.seeking) return;
    element.removeEventListener('seeked', start);
    element.removeEventListener('canplay', start);
    if (audio !== element || element.src !== address) return;
    startWithoutDiskBuffer(element).catch((e: DOMException) => {
      if (e.name === 'AbortError') return; // superseded by another load
      if (e.name === 'NotAllowedError') {
        enter({ on: 'blocked' });
        return;
      }
      describeFailure();
    });
  };
  if (Number(place) === 0) {
    start();
    return;
  }
  // Started before its way to the place is done, WebKitGTK sounds a few milliseconds
  // of the track's opening, then nothing while it goes there (20-40 ms on a sound
  // server); loaded paused, it goes there at once, and starts from there.
  element.addEventListener('seeked', start);
  element.addEventListener('canplay', start);
}

/**
 * Starts an element so that the engine does not copy its file to disk as it plays:
 * WebKitGTK buffers a playing file whole into a temporary file unless the element
 * loops, and decides so when play() is called. The element loops only until it
 * plays, so it still ends as any other.
 */
function startWithoutDiskBuffer(element: HTMLAudioElement): Promise<void> {
  element.loop = true;
  const ended = () => {
    element.loop = false;
    element.removeEventListener('playing', ended);
  };
  element.addEventListener('playing', ended);
  return element.play().then(ended, (e) => {
    ended();
    throw e;
  });
}

/**
 * An element that holds a track keeps the engine's whole pipeline for it, and with it
 * a stream open to the sound server (corked while it is paused), which keeps the sound
 * server working for a player that plays nothing. So once neither element has played
 * for a moment (after a pause, the end of the queue, or a track shown without playing)
 * both let their tracks go. The current one stays shown as it was (its
 * length, its position) and is given its track again from where it stood when it is
 * asked to play, which loads the track afresh anyway (playElement).
 */
const RELEASE_AFTER_MS = 3000;
let releaseTimer: ReturnType<typeof setTimeout> | undefined;

function releaseSoon() {
  clearTimeout(releaseTimer);
  releaseTimer = setTimeout(releaseIdle, RELEASE_AFTER_MS);
}

function releaseIdle() {
  // While one plays, the other keeps what it held: an element emptied while the graph
  // runs, then started at the next join, may cost that join a block of sound.
  if (elements.some((element) => !element.paused)) return;
  for (const element of elements) {
    if (!element.getAttribute('src')) continue;
    if (element === audio) {
      // A failed track keeps its element, which says what went wrong.
      if (player.playback.is !== 'paused') continue;
      pendingSeek ??= player.position;
      released = element;
    }
    element.removeAttribute('src');
    element.load();
  }
}

/**
 * How long the clock of a track that should be playing may stand still before it is
 * started again; before it has moved at all, a busy machine may take longer to start it.
 */
const STALL_MS = 500;
const FIRST_START_MS = 2000;
let clockTimer: ReturnType<typeof setInterval> | undefined;
let clockSeen = { time: -1, at: 0, moved: false };
/** Restarts in a row without the clock moving: each waits twice as long as the one before. */
let restarts = 0;

/**
 * Watches the current element's clock while it should be playing: one that stands
 * still for half a second (an element the sound server never started, a stream that
 * stopped) is started again from where it stands, and the host's log says so.
 */
function watchClock(fresh: boolean) {
  if (fresh) clockSeen = { time: -1, at: performance.now(), moved: false };
  clockTimer ??= setInterval(checkClock, 100);
}

function checkClock() {
  if (!audio || audio.paused || audio.ended || player.playback.is === 'failed' || !meantToPlay(player.playback)) {
    clearInterval(clockTimer);
    clockTimer = undefined;
    restarts = 0;
    return;
  }
  const now = performance.now();
  const time = audio.currentTime;
  if (time !== clockSeen.time) {
    const moved = clockSeen.time >= 0;
    if (moved) restarts = 0;
    clockSeen = { time, at: now, moved: moved || clockSeen.moved };
    return;
  }
  // At the end the clock stands until the element says it ended.
  const patience = (clockSeen.moved ? STALL_MS : FIRST_START_MS) * 2 ** Math.min(restarts, 4);
  if (audio.duration - time < 0.1 || now - clockSeen.at < patience) return;
  restarts++;
  const stood = Math.round(now - clockSeen.at);
  console.warn(`Playback stood still for ${stood} ms at ${time.toFixed(2)} s; started again from there.`);
  postToHost({ type: 'stalled', position: time, stood });
  playElement(joiner.stoodPosition(audio) ?? time);
}

function describeFailure() {
  const track = currentTrack();
  // The rejected play() and the element's error event both report one failure.
  if (!track || !audio || player.playback.is === 'failed') return;
  const code = audio.error?.code;
  if (code === MediaError.MEDIA_ERR_NETWORK) enter({ on: 'failed', message: "The track stopped loading: the player's server cannot be reached." });
  else if (code === MediaError.MEDIA_ERR_DECODE || code === MediaError.MEDIA_ERR_SRC_NOT_SUPPORTED || code === undefined) {
    // The element says the same for a file it cannot decode and for one the server
    // no longer has (a queue remembered from before the library changed); ask which.
    // An empty file is there, but has no first byte to give.
    const play = meantToPlay(player.playback);
    enter({ on: 'failed', message: '' });
    fetch(track.url, { headers: { Range: 'bytes=0-0' } })
      .then((r) => {
        r.body?.cancel();
        return r.ok ? 'found' : r.status === 416 ? 'empty' : 'gone';
      })
      .catch(() => null)
      .then(async (found) => {
        if (currentTrack() !== track) return;
        if (found === null) {
          enter({ on: 'failed', message: "The player's server cannot be reached." });
          return;
        }
        // Not the file but the whole music folder missing (a drive not connected):
        // nothing is marked or passed over, and the track waits for the folder.
        if (found === 'gone' && !track.dropped && !(await musicFolderReadable())) {
          if (currentTrack() !== track) return;
          enter({ on: 'failed', message: sentence('the music folder cannot be read'), cause: 'folder' });
          return;
        }
        const reason = found === 'found' ? cannotDecode(track.id, player.codec) : found === 'empty' ? 'its file is empty' : 'its file is no longer in the library';
        passOver(track, reason, play, found === 'gone', found === 'found' ? 'undecodable' : 'other');
      });
  }
  else enter({ on: 'failed', message: 'This track could not be played.' });
}

function sentence(phrase: string): string {
  return `This track can't be played here: ${phrase}.`;
}

/**
 * A track that cannot be played is marked in the lists and passed over with a notice
 * that shows wherever the user is, so that an album keeps going; the next playable
 * one starts if this one was meant to. Where there is none, the message stays.
 */
function passOver(track: Track, reason: string, play: boolean, fileGone = false, cause: FailureCause = 'other') {
  markUnplayable(track, reason, fileGone);
  enter({ on: 'failed', message: sentence(reason), cause });
  const name = `“${track.title || fileName(track.id)}”`;
  const repeat = player.repeat === 'one' ? 'off' : player.repeat;
  const index =
    arrival.skipped >= player.queue.items.length
      ? -1
      : arrival.by === 'back'
        ? Q.previousIndex(player.queue, repeat, 0)
        : Q.nextIndex(player.queue, repeat, false);
  if (index === -1 || index === player.queue.current) {
    notify(`Can't play ${name}: ${reason}.`);
    return;
  }
  notify(`Skipped ${name}: ${reason}.`);
  setQueue(Q.jumpTo(player.queue, index), play, { by: arrival.by, skipping: true });
}

/** The next track's cover is fetched ahead, so it shows at once with the track. */
function warmNext() {
  const next = player.queue.items[Q.nextIndex(player.queue, player.repeat, true)];
  if (!next || next.track.url === warmed || next.track.url === currentTrack()?.url) return;
  warmed = next.track.url;
  if (next.track.cover) new Image().src = next.track.cover;
}

export function attachAudio(element: HTMLAudioElement) {
  audio = element;
  spare = document.createElement('audio');
  spare.setAttribute('aria-hidden', 'true');
  element.after(spare);
  elements = [element, spare];
  applyVolume();
  markCurrent();
  for (const each of elements) {
    each.preload = 'metadata';
    listen(each);
  }
  restore();
  // The window may start sound without a press: its graph is made now (it rests until
  // something plays), so the first Space is not kept waiting for it.
  if (inWindow) joiner.routeThrough(elements);
}

/** Both elements report through the same handlers; only the current one is heard. */
function listen(element: HTMLAudioElement) {
  // A pause that comes after the element was asked to play again (a reload) is stale;
  // the one at the end leaves the joiner to take the track's last sound.
  element.addEventListener('pause', () => element.paused && !element.ended && joiner.paused(element));
  element.addEventListener('ended', () => joiner.ended(element));
  element.addEventListener('emptied', () => joiner.emptied());
  element.addEventListener('durationchange', () => joiner.knowDuration(element));
  // After a seek the element's clock in the joiner starts again where it landed.
  element.addEventListener('seeked', () => !element.paused && joiner.willPlay(element, element.currentTime));
  const on = (type: string, handler: () => void) =>
    element.addEventListener(type, () => {
      if (element === audio && element !== released) handler();
    });
  // Not playing: its track is let go of in a moment, unless it plays again by then.
  element.addEventListener('pause', releaseSoon);
  element.addEventListener('ended', releaseSoon);
  element.addEventListener('loadedmetadata', () => element.paused && releaseSoon());
  on('play', () => enter({ on: 'started' }));
  on('playing', () => {
    arrival.skipped = 0;
    const track = currentTrack();
    if (track) markPlayable(track);
    enter({ on: 'sounding' });
  });
  on('pause', () => {
    // In WebKitGTK an element ends while the last second of its sound is still to be
    // heard: the armed join goes on, and the player plays on into the next track.
    if (!element.paused || (element.ended && joinTimer !== undefined)) return;
    // Played on (and remembered) from what was heard, not from the element's clock,
    // which in WebKitGTK runs about a second ahead of the sound.
    const heard = element.ended ? null : joiner.heardPosition(element);
    if (heard !== null && heard < element.currentTime) {
      pendingSeek = heard;
      player.position = heard;
    }
    enter({ on: 'paused' });
    cancelJoin();
    rememberPosition(true);
  });
  on('seeking', cancelJoin);
  on('waiting', () => enter({ on: 'waiting' }));
  on('canplay', () => enter({ on: 'ready' }));
  on('loadedmetadata', () => {
    player.duration = Number.isFinite(element.duration) ? element.duration : 0;
    if (pendingSeek !== null) {
      element.currentTime = pendingSeek;
      pendingSeek = null;
    }
    updatePositionState();
  });
  on('durationchange', () => {
    player.duration = Number.isFinite(element.duration) ? element.duration : 0;
  });
  on('timeupdate', () => {
    // Time moving is sound playing: after a seek in a long MP3 the engine may report
    // no 'playing' or 'canplay' again, and the loading ring would turn on for good.
    if (player.waiting && !element.paused && element.readyState >= HTMLMediaElement.HAVE_FUTURE_DATA) enter({ on: 'ready' });
    // A few steps a second are enough for the seek bar; each one redraws it.
    if (Math.abs(element.currentTime - player.position) >= POSITION_STEP || element.paused) player.position = element.currentTime;
    const left = player.duration - element.currentTime;
    if (player.duration > 0 && left < 20) {
      warmNext();
      prepareNext();
      if (left < 1) armJoin();
    }
    rememberPosition();
  });
  on('progress', () => readBuffered(element));
  on('seeked', () => {
    readBuffered(element);
    updatePositionState();
  });
  on('ended', () => {
    if (joinTimer === undefined) armJoin();
    if (joinTimer === undefined) advance(true);
  });
  on('error', () => {
    if (element.getAttribute('src')) describeFailure();
  });
}

function readBuffered(element: HTMLAudioElement) {
  const ranges: [number, number][] = [];
  for (let i = 0; i < element.buffered.length; i++) ranges.push([element.buffered.start(i), element.buffered.end(i)]);
  player.buffered = ranges;
}

function restore() {
  const saved = load<{ tracks?: Track[]; current?: number }>('queue', {});
  if (!Array.isArray(saved.tracks) || saved.tracks.length === 0) return;
  const tracks = saved.tracks.filter((t) => t && typeof t.url === 'string');
  let queue = Q.addToQueue(Q.emptyQueue, tracks);
  queue = Q.jumpTo(queue, Number(load('queueCurrent', saved.current)) || 0);
  player.queue = kept(player.shuffle ? { ...queue, unshuffled: queue.items } : queue);
  savedItems = player.queue.items;
  loadCurrent(false, Number(load('position', 0)) || 0);
}

interface Reached {
  by?: Arrival['by'];
  /** Passing over an unplayable track: counted, so a queue of nothing playable ends. */
  skipping?: boolean;
}

function setQueue(queue: Q.Queue, play: boolean, how: Reached = {}) {
  arrival = { by: how.by ?? 'choice', skipped: how.skipping ? arrival.skipped + 1 : 0 };
  const before = currentTrack();
  player.queue = kept(queue);
  const after = currentTrack();
  if (play || after !== before) loadCurrent(play && after !== null);
  rememberQueue();
}

// The music folder can be read again: a track that waited for it is loaded again, where it was.
whenFolderReadable(() => {
  if (failedBecause('folder')) loadCurrent(false, player.position);
});

// ---- actions the views call ----

export function playTracks(tracks: readonly Track[], start = 0) {
  if (tracks.length === 0) return;
  setQueue(Q.playList(player.queue, tracks, start, player.shuffle), true);
}

/**
 * Starts a list in random order, turning shuffle on; it starts on a track this engine
 * can play where the list has one, not on one it would skip at once.
 */
export function shuffleTracks(tracks: readonly Track[]) {
  if (tracks.length === 0) return;
  const playable = tracks.flatMap((track, index) => (knownUnplayable(track) === null ? [index] : []));
  const starts = playable.length > 0 ? playable : tracks.map((_, index) => index);
  const start = starts[Math.floor(Math.random() * starts.length)];
  player.shuffle = true;
  rememberSettings();
  setQueue(Q.playList(player.queue, tracks, start, true), true);
}

export function queueNext(tracks: readonly Track[]) {
  const wasEmpty = currentTrack() === null;
  setQueue(Q.playNext(player.queue, tracks), false);
  if (wasEmpty) loadCurrent(false);
}

export function queueLast(tracks: readonly Track[]) {
  const wasEmpty = currentTrack() === null;
  setQueue(Q.addToQueue(player.queue, tracks), false);
  if (wasEmpty) loadCurrent(false);
}

export function removeFromQueue(index: number) {
  const wasCurrent = index === player.queue.current;
  setQueue(Q.removeAt(player.queue, index), wasCurrent && player.playing);
}

export function moveInQueue(from: number, to: number) {
  setQueue(Q.moveItem(player.queue, from, to), false);
}

export function clearUpcoming() {
  const cur = Q.currentItem(player.queue);
  setQueue(cur ? Q.addToQueue(Q.clearQueue(player.queue), [cur.track]) : Q.clearQueue(player.queue), false);
}

export function playQueueIndex(index: number) {
  setQueue(Q.jumpTo(player.queue, index), true);
}

export function togglePlay() {
  if (!audio) return;
  if (!currentTrack()) return;
  if (player.error && !audio.getAttribute('src')) return;
  if (audio.paused) {
    if (!audio.getAttribute('src') && audio !== released) loadCurrent(true, player.position);
    else playElement();
  } else {
    audio.pause();
  }
}

function advance(auto: boolean) {
  const index = Q.nextIndex(player.queue, player.repeat, auto);
  arrival = { ...arrival, by: auto ? 'end' : 'choice' };
  if (index === -1) {
    // Back to the start for the next play, without seeking the element now: in
    // WebKitGTK a seek drops the track's last sound still on its way to be heard.
    enter({ on: 'paused' });
    player.position = 0;
    pendingSeek = 0;
    return;
  }
  if (index === player.queue.current && audio) {
    playElement(0);
    return;
  }
  setQueue(Q.jumpTo(player.queue, index), true, { by: auto ? 'end' : 'choice' });
}

export function next() {
  advance(false);
}

export function previous() {
  const index = Q.previousIndex(player.queue, player.repeat, player.position);
  if (index === -1) return;
  if (index === player.queue.current) {
    seek(0);
    return;
  }
  setQueue(Q.jumpTo(player.queue, index), !audio?.paused || player.playing, { by: 'back' });
}

export function seek(seconds: number) {
  if (!audio || !currentTrack()) return;
  const max = player.duration > 0 ? player.duration : Infinity;
  const to = Math.min(Math.max(0, seconds), max);
  player.position = to;
  if (audio.readyState >= HTMLMediaElement.HAVE_METADATA) {
    pendingSeek = null;
    audio.currentTime = to;
  } else pendingSeek = to;
}

export function seekBy(delta: number) {
  seek(player.position + delta);
}

export function setVolume(volume: number) {
  player.volume = Math.min(1, Math.max(0, volume));
  if (player.muted && volume > 0) player.muted = false;
  applyVolume();
  rememberSettings();
}

export function toggleMute() {
  player.muted = !player.muted;
  applyVolume();
  rememberSettings();
}

/**
 * The listener's volume is the page's own, given to both elements and the graph and
 * never read back from them: WebKit reports volume changes of its own making to the
 * elements (as it takes their sound into the graph), which are not the listener's.
 */
function applyVolume() {
  for (const element of elements) {
    element.volume = player.volume;
    element.muted = player.muted;
  }
  joiner.setLevel(player.volume, player.muted);
}

export function toggleShuffle() {
  player.shuffle = !player.shuffle;
  player.queue = kept(Q.setShuffle(player.queue, player.shuffle));
  rememberSettings();
  rememberQueue();
}

export function cycleRepeat() {
  player.repeat = player.repeat === 'off' ? 'all' : player.repeat === 'all' ? 'one' : 'off';
  rememberSettings();
}

export async function setOutput(id: string) {
  const element = audio as (HTMLAudioElement & { setSinkId?: (id: string) => Promise<void> }) | null;
  if (element?.setSinkId) await element.setSinkId(id).catch(() => {});
  await joiner.setOutputDevice(id);
}

// ---- media keys ----

function updateMediaSession() {
  if (!('mediaSession' in navigator) || typeof MediaMetadata === 'undefined') return;
  const track = currentTrack();
  if (!track) {
    navigator.mediaSession.metadata = null;
    return;
  }
  navigator.mediaSession.metadata = new MediaMetadata({
    title: track.title || track.id,
    artist: track.artist,
    album: track.album,
    artwork: track.cover ? [{ src: new URL(track.cover, location.href).href }] : [],
  });
}

function updatePositionState() {
  if (!('mediaSession' in navigator) || !audio || !(player.duration > 0)) return;
  try {
    navigator.mediaSession.setPositionState({
      duration: player.duration,
      position: Math.min(audio.currentTime, player.duration),
      playbackRate: audio.playbackRate,
    });
  } catch {
    /* some engines reject transient states */
  }
}

export function installMediaSession() {
  if (!('mediaSession' in navigator)) return;
  const handlers: [MediaSessionAction, MediaSessionActionHandler][] = [
    ['play', () => audio?.paused && togglePlay()],
    ['pause', () => audio && !audio.paused && togglePlay()],
    ['previoustrack', previous],
    ['nexttrack', next],
    ['seekbackward', (d) => seekBy(-(d.seekOffset ?? 10))],
    ['seekforward', (d) => seekBy(d.seekOffset ?? 10)],
    ['seekto', (d) => d.seekTime !== undefined && seek(d.seekTime)],
  ];
  for (const [action, handler] of handlers) {
    try {
      navigator.mediaSession.setActionHandler(action, handler);
    } catch {
      /* action not supported here */
    }
  }
  $effect.root(() => {
    $effect(() => {
      navigator.mediaSession.playbackState = currentTrack() ? (player.playing ? 'playing' : 'paused') : 'none';
    });
  });
}

if (typeof window !== 'undefined') window.addEventListener('pagehide', () => rememberPosition(true));
