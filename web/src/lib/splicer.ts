// The heart of the audio graph's worklet: it takes the sound of both audio elements,
// block by block, and sends on the sound of the one heard, splicing the next track
// onto the last sample of the one before.
//
// Where a track ends is known from the element, never from its sound alone: each
// element's clock is counted here in samples from where the page said it started, and
// the track ends once that clock reaches the track's duration. Silence before that is
// the track's own (a pause between movements, a quiet close) and goes out sample for
// sample. The element's ended event is no end by itself: WebKitGTK sends it while
// about a second of the track is still on its way into the graph. Where the duration
// is not known, the end is the first silence after that event.
//
// The class runs inside the worklet (splicer.worklet.ts) and in the unit tests: it
// uses nothing but its own fields.

/** What the page tells the splicer about an element (by its input's number). */
export type SplicerMessage =
  /** The element was asked to play from `at` seconds into its track; its sound counts from its first sample. */
  | { what: 'play'; input: number; at: number }
  /** The element's track lasts this many seconds (0: not known). */
  | { what: 'duration'; input: number; duration: number }
  | { what: 'pause'; input: number }
  /** The element played its track to the end (its last sound may still be on its way). */
  | { what: 'ended'; input: number }
  /** The element is the one heard from now on, at once (a track chosen, a reload). */
  | { what: 'current'; input: number }
  /** The element follows the one heard once that one's last sample has gone out. */
  | { what: 'join'; input: number };

interface Held {
  left: Float32Array;
  right: Float32Array;
  read: number;
  length: number;
  /** Asked to play and not paused since. */
  live: boolean;
  /** Its first sound has come since it was asked to play. */
  started: boolean;
  /** Silence passed over before the first sound. */
  trimmed: number;
  /** The element's place in its track and the track's length, in samples (end 0: not known). */
  clock: number;
  end: number;
  /** The clock just past the last sample that was not silence. */
  sounded: number;
  /** The element said it ended. */
  endedSaid: boolean;
  /** Its track has ended: nothing more is taken from it until it plays again. */
  ended: boolean;
  /** Past the end by the clock: the length of the silence it is in, and how much of it is kept in hand. */
  quiet: number;
  quietHeld: number;
  /** Holds enough that its sound goes on evenly while the element's blocks come unevenly. */
  primed: boolean;
}

export class Splicer {
  /** Below this a sample is silence: −100 dB, far under any recording's noise. */
  readonly quietLevel = 1e-5;
  /** A run of silence this short is a waveform crossing zero, and is kept. */
  readonly keptQuiet = 8;
  /** Sound kept in hand before it goes out: two of the graph's blocks. */
  readonly primedAt = 256;
  readonly maxTrim: number;
  readonly sampleRate: number;
  readonly inputs: Held[];
  active = 0;
  pending = -1;

  constructor(inputs: number, sampleRate: number) {
    // The next track is held back here for up to about a second and a half.
    const size = Math.ceil(sampleRate * 4);
    this.sampleRate = sampleRate;
    // An element freshly loaded gives silence while it starts; a track's own silence beyond this is kept.
    this.maxTrim = Math.round(sampleRate * 0.5);
    this.inputs = Array.from({ length: inputs }, () => ({
      left: new Float32Array(size),
      right: new Float32Array(size),
      read: 0,
      length: 0,
      live: false,
      started: false,
      trimmed: 0,
      clock: 0,
      end: 0,
      sounded: 0,
      endedSaid: false,
      ended: false,
      quiet: 0,
      quietHeld: 0,
      primed: false,
    }));
  }

  /** How far the sound sent on runs behind the sound the heard element gives, in samples. */
  lag(): number {
    return this.inputs[this.active].length;
  }

  /** The heard element's clock as far as its sound has come into the graph, in samples. */
  clock(): number {
    return this.inputs[this.active].clock;
  }

  /**
   * The heard element's clock just past its last sample that was not silence: an
   * element that stands still still hands the graph silence, which its clock counts.
   */
  sounded(): number {
    return this.inputs[this.active].sounded;
  }

  take(message: SplicerMessage) {
    const held = this.inputs[message.input];
    if (!held) return;
    const fresh = { ended: false, endedSaid: false, quiet: 0, quietHeld: 0, primed: false };
    switch (message.what) {
      case 'play':
        held.clock = Math.round(Math.max(0, message.at) * this.sampleRate);
        Object.assign(held, fresh, { live: true, started: false, trimmed: 0, sounded: held.clock });
        break;
      case 'duration':
        held.end = message.duration > 0 && Number.isFinite(message.duration) ? Math.round(message.duration * this.sampleRate) : 0;
        break;
      case 'pause':
        held.live = false;
        break;
      case 'ended':
        held.endedSaid = true;
        break;
      case 'current':
        for (const each of this.inputs) Object.assign(each, fresh, { read: 0, length: 0 });
        this.active = message.input;
        this.pending = -1;
        break;
      case 'join':
        if (message.input === this.active) break;
        Object.assign(held, fresh, { read: 0, length: 0 });
        this.pending = message.input;
        break;
    }
  }

  /** One block: each input's channels (one or two, or none), and the output's two. */
  process(inputs: Float32Array[][], output: Float32Array[]) {
    this.inputs.forEach((held, index) => {
      const channels = inputs[index];
      if (held.live && !held.ended && channels && channels.length > 0) this.takeIn(held, channels[0], channels[1] ?? channels[0]);
    });
    this.sendOn(output);
  }

  private isQuiet(left: number, right: number): boolean {
    return Math.abs(left) < this.quietLevel && Math.abs(right) < this.quietLevel;
  }

  private takeIn(held: Held, left: Float32Array, right: Float32Array) {
    const block = left.length;
    let from = 0;
    if (!held.started) {
      // What comes before the track's first sound is the element starting up.
      while (from < block && this.isQuiet(left[from], right[from])) from++;
      held.trimmed += from;
      if (from === block && held.trimmed < this.maxTrim) return;
      held.started = true;
      if (from === block) from = 0;
    }
    for (let i = from; i < block && !held.ended; i++) {
      const quiet = this.isQuiet(left[i], right[i]);
      if (!quiet) held.sounded = held.clock + 1;
      if (held.end === 0 ? !held.endedSaid : held.clock < held.end) {
        this.putSilence(held);
        this.put(held, left[i], right[i]);
      } else if (!quiet) {
        // Sound beyond the duration (it was short of the track's) or after the ended event.
        this.putSilence(held);
        this.put(held, left[i], right[i]);
      } else if (++held.quiet <= this.keptQuiet) {
        held.quietHeld++;
      } else {
        // Past the end and silent for longer than a zero crossing: the track is over,
        // and what the element fills its last blocks with is not part of it.
        held.ended = true;
      }
      held.clock++;
    }
  }

  private putSilence(held: Held) {
    for (; held.quietHeld > 0; held.quietHeld--) this.put(held, 0, 0);
    held.quiet = 0;
  }

  private put(held: Held, left: number, right: number) {
    const size = held.left.length;
    if (held.length === size) {
      held.read = (held.read + 1) % size;
      held.length--;
    }
    const at = (held.read + held.length) % size;
    held.left[at] = left;
    held.right[at] = right;
    held.length++;
  }

  private sendOn(output: Float32Array[]) {
    let held = this.inputs[this.active];
    if (held.length >= this.primedAt) held.primed = true;
    for (let i = 0; i < output[0].length; i++) {
      if (held.length === 0 && this.pending >= 0 && (held.ended || !held.live)) {
        this.active = this.pending;
        this.pending = -1;
        held = this.inputs[this.active];
        held.primed = held.length >= this.primedAt;
      }
      let left = 0;
      let right = 0;
      if (held.length > 0 && (held.primed || held.ended || !held.live)) {
        left = held.left[held.read];
        right = held.right[held.read];
        held.read = (held.read + 1) % held.left.length;
        held.length--;
      }
      output[0][i] = left;
      if (output[1]) output[1][i] = right;
    }
  }
}
