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

/** The worklet, loaded from a blob so the pages need no separate file for it. */
const SPLICER = `
const QUIET = 1e-5;
const KEPT_QUIET = 8;
const PRIMED = 256;
class Splicer extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const inputs = options.processorOptions.inputs;
    const size = Math.ceil(sampleRate * 2);
    this.fifos = Array.from({ length: inputs }, () => ({
      data: [new Float32Array(size), new Float32Array(size)], read: 0, length: 0, held: 0, quiet: 0, primed: false, live: false, started: false, trimmed: 0, ended: false,
    }));
    this.active = 0;
    this.pending = -1;
    this.maxTrim = Math.round(sampleRate * ${/* leading silence passed over at most */ 0.15});
    this.reported = 0;
    this.port.onmessage = (event) => this.take(event.data);
  }
  take({ what, input }) {
    const fifo = this.fifos[input];
    if (what === 'play') Object.assign(fifo, { live: true, started: false, trimmed: 0, ended: false, held: 0, quiet: 0, primed: false });
    else if (what === 'pause') fifo.live = false;
    else if (what === 'current') {
      for (const each of this.fifos) Object.assign(each, { read: 0, length: 0, ended: false, held: 0, quiet: 0, primed: false });
      this.active = input;
      this.pending = -1;
    } else if (what === 'join' && input !== this.active) {
      Object.assign(fifo, { read: 0, length: 0, ended: false, held: 0, quiet: 0, primed: false });
      this.pending = input;
    }
  }
  push(fifo, channels, from, to) {
    for (let i = from; i < to; i++) this.put(fifo, channels[0][i], (channels[1] ?? channels[0])[i]);
  }
  pushSilence(fifo, count) {
    for (let i = 0; i < count; i++) this.put(fifo, 0, 0);
  }
  put(fifo, left, right) {
    const size = fifo.data[0].length;
    if (fifo.length === size) { fifo.read = (fifo.read + 1) % size; fifo.length--; }
    const at = (fifo.read + fifo.length) % size;
    fifo.data[0][at] = left;
    fifo.data[1][at] = right;
    fifo.length++;
  }
  process(inputs, outputs) {
    this.fifos.forEach((fifo, index) => {
      const channels = inputs[index];
      if (!fifo.live || fifo.ended || !channels || channels.length === 0) return;
      let first = 0;
      if (!fifo.started) {
        // What comes before the track's first sound is the element starting up.
        while (first < 128 && Math.abs(channels[0][first]) < QUIET && Math.abs((channels[1] ?? channels[0])[first]) < QUIET) first++;
        fifo.trimmed += first;
        if (first === 128 && fifo.trimmed < this.maxTrim) return;
        fifo.started = true;
        if (first === 128) first = 0;
      } else if (index === this.active && this.pending >= 0) {
        // The next track waits for this one: a silent block now is its end, and the
        // silence the element fills its last blocks with is left out. Only exact
        // silence of more than a few samples goes; a zero crossing stays.
        let loud = false;
        for (let i = 0; i < 128; i++) {
          const left = channels[0][i];
          const right = (channels[1] ?? channels[0])[i];
          if (Math.abs(left) < QUIET && Math.abs(right) < QUIET) {
            if (++fifo.quiet <= KEPT_QUIET) fifo.held++;
            else fifo.held = 0;
            continue;
          }
          loud = true;
          this.pushSilence(fifo, fifo.held);
          fifo.held = 0;
          fifo.quiet = 0;
          this.put(fifo, left, right);
        }
        if (!loud) fifo.ended = true;
        return;
      }
      this.pushSilence(fifo, fifo.held);
      fifo.held = 0;
      this.push(fifo, channels, first, 128);
    });
    // Two blocks are kept in hand, so that the end of a track is seen in its input
    // before its last sample is due out.
    const out = outputs[0];
    let fifo = this.fifos[this.active];
    if (fifo.length >= PRIMED) fifo.primed = true;
    for (let i = 0; i < 128; i++) {
      if (fifo.length === 0 && this.pending >= 0 && (fifo.ended || !fifo.live)) {
        this.active = this.pending;
        this.pending = -1;
        fifo = this.fifos[this.active];
        fifo.primed = fifo.length >= PRIMED;
      }
      let left = 0, right = 0;
      if (fifo.length > 0 && (fifo.primed || fifo.ended || !fifo.live)) {
        left = fifo.data[0][fifo.read];
        right = fifo.data[1][fifo.read];
        fifo.read = (fifo.read + 1) % fifo.data[0].length;
        fifo.length--;
      }
      out[0][i] = left;
      if (out[1]) out[1][i] = right;
    }
    if ((this.reported += 128) >= sampleRate / 20) {
      this.reported = 0;
      this.port.postMessage({ lag: this.fifos[this.active].length / sampleRate });
    }
    return true;
  }
}
registerProcessor('quorvel-splicer', Splicer);
`;

type Message = { what: 'play' | 'pause' | 'current' | 'join'; input: number };

let context: AudioContext | null = null;
let splicer: AudioWorkletNode | null = null;
let elements: HTMLMediaElement[] = [];
let setUp: Promise<void> | null = null;
let heardLag = 0;
let level: GainNode | null = null;
let wanted = { volume: 1, muted: false };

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

/** Whether the elements' sound goes through the splicer. */
export function splicing(): boolean {
  return splicer !== null;
}

/** How far the sound heard runs behind the current element's clock, in seconds. */
export function lag(): number {
  return splicer ? heardLag : 0;
}

/**
 * Takes the elements' sound into the graph, once. Called as playing starts (from the
 * listener's own action where there is one, so that the page may start sound).
 */
export function routeThrough(all: HTMLMediaElement[]) {
  if (setUp || typeof AudioWorkletNode === 'undefined') return;
  const made = new AudioContext({ latencyHint: 'playback' });
  // Resumed within the listener's action; a page that may not start sound yet stays
  // as it is and plays through the elements.
  const running = made.state === 'running' ? Promise.resolve() : made.resume();
  const url = URL.createObjectURL(new Blob([SPLICER], { type: 'text/javascript' }));
  setUp = Promise.all([running, made.audioWorklet.addModule(url)])
    .then(() => {
      if (made.state !== 'running') throw new Error('the audio graph may not run');
      const node = new AudioWorkletNode(made, 'quorvel-splicer', {
        numberOfInputs: all.length,
        numberOfOutputs: 1,
        outputChannelCount: [2],
        processorOptions: { inputs: all.length },
      });
      node.port.onmessage = (event) => (heardLag = event.data.lag);
      all.forEach((element, input) => made.createMediaElementSource(element).connect(node, 0, input));
      level = made.createGain();
      node.connect(level).connect(made.destination);
      context = made;
      splicer = node;
      setLevel(wanted.volume, wanted.muted);
      elements = all;
      const current = all.findIndex((element) => element.hasAttribute('data-current'));
      send({ what: 'current', input: Math.max(0, current) });
      all.forEach((element, input) => !element.paused && send({ what: 'play', input }));
      // For benchmarks: what the listener hears leaves through this node.
      window.dispatchEvent(new CustomEvent('quorvel:audio-out', { detail: { context: made, output: level } }));
    })
    .catch(() => {
      made.close().catch(() => {});
    })
    .finally(() => URL.revokeObjectURL(url));
}

function send(message: Message) {
  splicer?.port.postMessage(message);
}

function tell(what: Message['what'], element: HTMLMediaElement) {
  const input = elements.indexOf(element);
  if (input >= 0) send({ what, input });
}

/** The element was asked to play; its sound counts from its first sample. */
export function willPlay(element: HTMLMediaElement) {
  tell('play', element);
}

export function paused(element: HTMLMediaElement) {
  tell('pause', element);
}

/** The element is now the one heard, at once (a new track chosen, not a join). */
export function switchedTo(element: HTMLMediaElement) {
  heardLag = 0;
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
