// The sound of both audio elements goes through one small audio graph, where the
// track that follows is spliced onto the end of the one before at the sample.
//
// An element asked to play is heard only some tens of milliseconds later, and that
// delay varies from one start to the next; no timer can start the next track on the
// exact sample the one before ends with. So the next track is started a little early
// and its sound is held back in the graph until the last sample of the one before has
// gone out; then it follows at once. What is held back (a few tens of milliseconds)
// is how late the sound runs behind the elements' clocks until the next pause or
// track change, and the next join is timed with it.
//
// Where the graph cannot run (no audio worklet, or the page may not start sound
// yet), the elements play as they are and the join is left to the timer alone.

import type { SplicerMessage } from './splicer';
// Built by Vite as a module file of its own (with the splicer in it), for the worklet to load.
import workletUrl from './splicer.worklet.ts?worker&url';

let context: AudioContext | null = null;
let splicer: AudioWorkletNode | null = null;
let elements: HTMLMediaElement[] = [];
let setUp: Promise<void> | null = null;
let heardLag = 0;
/** The worklet's last report: the heard element's clock in the graph (s), which input that is, and when it came. */
let reported = { clock: 0, sounded: 0, input: -1, at: 0 };
let level: GainNode | null = null;
let wanted = { volume: 1, muted: false };
/** Each element's own level-matching gain, ahead of the splice, so a join changes it at the sample. */
const trackLevels = new Map<HTMLMediaElement, GainNode>();
const wantedTrackLevels = new Map<HTMLMediaElement, number>();

/**
 * WebKit leaves the element's volume and muting out of the sound it hands to the
 * graph (measured in the window); Chromium applies them. Where they are left out,
 * the graph applies them itself.
 */
const graphAppliesVolume = typeof navigator !== 'undefined' && /AppleWebKit/.test(navigator.userAgent) && !/Chrom(e|ium)\//.test(navigator.userAgent);

/** The listener's volume, for the sound the graph sends out. */
export function setLevel(volume: number, muted: boolean) {
  wanted = { volume, muted };
  if (level) level.gain.value = graphAppliesVolume ? (muted ? 0 : volume) : 1;
}

/**
 * The factor one element's sound is scaled by before the splice (level matching); the
 * elements' own volume is left alone. Without the graph the sound plays as it is.
 */
export function setTrackLevel(element: HTMLMediaElement, factor: number) {
  wantedTrackLevels.set(element, factor);
  const gain = trackLevels.get(element);
  if (gain) gain.gain.value = factor;
}

/** Whether the elements' sound goes through the splicer. */
export function splicing(): boolean {
  return splicer !== null;
}

/** How far the sound heard runs behind the current element's clock, in seconds. */
export function lag(): number {
  return splicer ? heardLag : 0;
}

/**
 * Seconds until the element's last sample is heard, from how far its sound has come
 * into the graph (null where the graph does not say). Not from the element's own
 * clock: in WebKitGTK that runs about a second ahead of the sound it hands over.
 */
export function untilHeardEnd(element: HTMLMediaElement): number | null {
  const since = (performance.now() - reported.at) / 1000;
  if (!splicer || elements[reported.input] !== element || since > 0.25 || !Number.isFinite(element.duration)) return null;
  // A clock in the graph far from the element's own has not caught up with a seek yet.
  if (Math.abs(element.currentTime - reported.clock) > 3) return null;
  return element.duration - (reported.clock + since) + heardLag;
}

/**
 * Where in its track the element's sound heard now stands, in seconds (null where the
 * graph does not say): in WebKitGTK about a second behind the element's own clock.
 */
export function heardPosition(element: HTMLMediaElement): number | null {
  const since = (performance.now() - reported.at) / 1000;
  if (!splicer || elements[reported.input] !== element || since > 0.25) return null;
  if (Math.abs(element.currentTime - reported.clock) > 3) return null;
  return Math.max(0, reported.clock + (element.paused ? 0 : since) - heardLag);
}

/**
 * Where a track whose element stood still starts again, in seconds (null where the
 * graph does not say): where its sound was last heard. An element that stands still
 * hands the graph silence, and the graph's clock counts that on as if it were heard.
 */
export function stoodPosition(element: HTMLMediaElement): number | null {
  const heard = heardPosition(element);
  return heard === null ? null : Math.min(heard, reported.sounded);
}

/** How long the graph may take to start before the elements play on their own this time. */
const START_WITHIN_MS = 1500;

/**
 * Takes the elements' sound into the graph, once it can run. Called as playing starts
 * (from the listener's own action where there is one, so that the page may start
 * sound); until the graph runs, the elements play as they are, and the next play
 * tries again.
 */
export function routeThrough(all: HTMLMediaElement[]) {
  if (setUp || typeof AudioWorkletNode === 'undefined') return;
  // Not the 'playback' latency: with it WebKitGTK drops about the first second of
  // each element's sound on its way into the graph (measured on PulseAudio).
  const made = new AudioContext({ latencyHint: 'interactive' });
  // A page that may not start sound yet gets a resume that never settles.
  const running =
    made.state === 'running'
      ? Promise.resolve()
      : Promise.race([made.resume(), new Promise((resolve) => setTimeout(resolve, START_WITHIN_MS))]);
  setUp = Promise.all([running, made.audioWorklet.addModule(workletUrl)])
    .then(() => {
      if (made.state !== 'running') throw new Error('the audio graph may not run');
      const node = new AudioWorkletNode(made, 'quorvel-splicer', {
        numberOfInputs: all.length,
        numberOfOutputs: 1,
        outputChannelCount: [2],
        processorOptions: { inputs: all.length },
      });
      node.port.onmessage = (event) => {
        heardLag = event.data.lag;
        reported = { clock: event.data.clock, sounded: event.data.sounded, input: event.data.active, at: performance.now() };
      };
      all.forEach((element, input) => {
        const matched = made.createGain();
        matched.gain.value = wantedTrackLevels.get(element) ?? 1;
        trackLevels.set(element, matched);
        made.createMediaElementSource(element).connect(matched).connect(node, 0, input);
      });
      level = made.createGain();
      node.connect(level).connect(made.destination);
      context = made;
      splicer = node;
      // While an element plays through it the graph must keep running; while none
      // does, it rests (see rest()).
      made.addEventListener('statechange', () => {
        if (anyPlaying() && made.state === 'suspended') made.resume().catch(() => {});
      });
      setLevel(wanted.volume, wanted.muted);
      elements = all;
      const current = all.findIndex((element) => element.hasAttribute('data-current'));
      send({ what: 'current', input: Math.max(0, current) });
      all.forEach((element, input) => {
        if (!element.paused) send({ what: 'play', input, at: element.currentTime });
        knowDuration(element);
      });
      rest();
      // For benchmarks: what the listener hears leaves through this node.
      window.dispatchEvent(new CustomEvent('quorvel:audio-out', { detail: { context: made, output: level } }));
    })
    .catch(() => {
      made.close().catch(() => {});
      setUp = null;
    });
}

function send(message: SplicerMessage) {
  splicer?.port.postMessage(message);
}

function tell(what: 'pause' | 'ended' | 'current' | 'join', element: HTMLMediaElement) {
  const input = elements.indexOf(element);
  if (input >= 0) send({ what, input });
}

/** When each element last ended: its last sound may still be on its way into the graph. */
const endedAt = new Map<HTMLMediaElement, number>();
/** How long after an element ends its sound may still come (WebKitGTK: about a second). */
const TAIL_MS = 2000;
const playingNow = () => elements.some((element) => !element.paused && !element.ended);
const inTail = () => elements.some((element) => performance.now() - (endedAt.get(element) ?? -Infinity) < TAIL_MS);
const anyPlaying = () => playingNow() || inTail();
let restTimer: ReturnType<typeof setTimeout> | undefined;
/**
 * How long the graph runs on once nothing plays: a track chosen right after a pause,
 * or the next one started just after the one before ended, finds it still running.
 */
const REST_AFTER_MS = 1000;

/**
 * While no element plays, the graph is suspended: the engine then stops rendering it
 * (a running graph costs a few per cent of a core even in silence) and lets the
 * sound server's stream rest. It runs again as soon as an element is asked to play.
 */
function rest(starting = false) {
  clearTimeout(restTimer);
  if (!context) return;
  if (starting || playingNow()) {
    if (context.state === 'suspended') context.resume().catch(() => {});
    return;
  }
  const graph = context;
  restTimer = setTimeout(function check() {
    if (playingNow()) return;
    if (inTail()) restTimer = setTimeout(check, REST_AFTER_MS);
    else if (graph.state === 'running') graph.suspend().catch(() => {});
  }, REST_AFTER_MS);
}

/** The element was asked to play from `at` seconds; its sound counts from its first sample. */
export function willPlay(element: HTMLMediaElement, at: number) {
  rest(true);
  const input = elements.indexOf(element);
  if (input < 0) return;
  send({ what: 'play', input, at });
  knowDuration(element);
}

/** The element's track is this long (a track's end is known from it). */
export function knowDuration(element: HTMLMediaElement) {
  const input = elements.indexOf(element);
  if (input >= 0) send({ what: 'duration', input, duration: Number.isFinite(element.duration) ? element.duration : 0 });
}

/** The element played its track to the end. */
export function ended(element: HTMLMediaElement) {
  endedAt.set(element, performance.now());
  rest();
  tell('ended', element);
}

/** The element holds no track any more (the queue stopped or was cleared). */
export function emptied() {
  rest();
}

export function paused(element: HTMLMediaElement) {
  rest();
  tell('pause', element);
}


/** The element is now the one heard, at once (a new track chosen, not a join). */
export function switchedTo(element: HTMLMediaElement) {
  heardLag = 0;
  reported = { clock: 0, sounded: 0, input: -1, at: 0 };
  tell('current', element);
}

/** The element follows the one heard once its last sample has gone out. */
export function joinTo(element: HTMLMediaElement) {
  tell('join', element);
}

/** The output device for the graph, where it is in use and the engine can choose one. */
export async function setOutputDevice(id: string) {
  const graph = context as (AudioContext & { setSinkId?: (id: string) => Promise<void> }) | null;
  if (graph?.setSinkId) await graph.setSinkId(id).catch(() => {});
}
