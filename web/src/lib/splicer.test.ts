import { describe, expect, it } from 'vitest';
import { Splicer, type SplicerMessage } from './splicer';

// A continuous tone cut in two, fed to the splicer as two elements would: the second
// started early, each with the start-up silence and the silent padding of its last
// block that engines give. What comes out must be the tone, whole, and every sample of
// a track's own silence.

const BLOCK = 128;
const RATE = 44100;
const tone = (n: number) => 0.3 * Math.sin((2 * Math.PI * 440 * n) / RATE + 0.1);

/**
 * An element's sound as the graph sees it, block by block: silence while it starts,
 * the tone's samples `from`..`to` from stream sample `startsAt` on, then silence
 * (which also fills up its last block).
 */
function element(startsAt: number, from: number, to: number) {
  return (block: number): Float32Array => {
    const out = new Float32Array(BLOCK);
    for (let i = 0; i < BLOCK; i++) {
      const k = block * BLOCK + i - startsAt;
      if (k >= 0 && from + k < to) out[i] = tone(from + k);
    }
    return out;
  };
}

/** Runs the splicer over the blocks; `at[block]` are the messages the page sends before it. */
function run(blocks: number, a: (b: number) => Float32Array, b: (b: number) => Float32Array, at: Record<number, SplicerMessage[]>) {
  const splicer = new Splicer(2, RATE);
  const heard: number[] = [];
  for (let block = 0; block < blocks; block++) {
    for (const message of at[block] ?? []) splicer.take(message);
    const left = new Float32Array(BLOCK);
    const right = new Float32Array(BLOCK);
    const x = a(block);
    const y = b(block);
    splicer.process([[x, x], [y]], [left, right]);
    expect(right).toEqual(left);
    heard.push(...left);
  }
  return { heard, splicer };
}

/** The longest run of silence once the sound began, and whether each sample follows the tone. */
function judge(heard: number[]) {
  const first = heard.findIndex((v) => v !== 0);
  const sound = heard.slice(first);
  while (sound.length && sound.at(-1) === 0) sound.pop();
  let longest = 0;
  let run = 0;
  for (const v of sound) {
    run = v === 0 ? run + 1 : 0;
    longest = Math.max(longest, run);
  }
  const offTone = sound.findIndex((v, n) => Math.abs(v - tone(n)) > 1e-6);
  return { longest, offTone, length: sound.length };
}

const CUT = 3000;
const END = 6000;
const seconds = (samples: number) => samples / RATE;
/** The messages of an element asked to play its track of samples `from`..`to` from the start. */
const plays = (input: number, from: number, to: number, duration = seconds(to - from)): SplicerMessage[] => [
  { what: 'play', input, at: 0 },
  { what: 'duration', input, duration },
];
const opening: SplicerMessage[] = [{ what: 'current', input: 0 }, ...plays(0, 0, CUT)];
const next: SplicerMessage[] = [{ what: 'join', input: 1 }, ...plays(1, CUT, END)];

describe('the splicer joins the next track onto the last sample of the one before', () => {
  // The first element's sound runs from stream sample 300 to 3300 (into block 25);
  // the second is asked to play at block `joinAt` and sounds from `secondStartsAt`.
  const cases: { name: string; secondStartsAt: number; joinAt: number }[] = [
    { name: 'the next sounding well ahead', secondStartsAt: 1000, joinAt: 6 },
    { name: 'the next sounding a block ahead', secondStartsAt: 3170, joinAt: 20 },
    { name: 'the next sounding within the last block', secondStartsAt: 3250, joinAt: 22 },
  ];
  for (const { name, secondStartsAt, joinAt } of cases) {
    it(name, () => {
      const firstStartsAt = 300; // start-up silence of the first element
      const a = element(firstStartsAt, 0, CUT);
      const b = element(secondStartsAt, CUT, END);
      const { heard } = run(80, a, b, {
        0: opening,
        [joinAt]: next,
      });
      expect(judge(heard)).toEqual({ longest: 0, offTone: -1, length: END });
    });
  }

  it('keeps a track that is late: the silence heard is only its own lateness', () => {
    const a = element(0, 0, CUT);
    const late = CUT + 500;
    const b = element(late, CUT, END);
    const { heard } = run(80, a, b, { 0: opening, 20: next });
    // Late, it is sent on once it holds the two blocks kept in hand.
    const { longest } = judge(heard);
    expect(longest).toBeGreaterThanOrEqual(500);
    expect(longest).toBeLessThanOrEqual(500 + 256 + BLOCK);
  });

  it('keeps a track\'s own silence and zero crossings away from a join', () => {
    // A quiet passage of 40 samples in the middle, and exact zeros where the wave crosses.
    const a = (block: number) => {
      const out = element(0, 0, END)(block);
      for (let i = 0; i < BLOCK; i++) {
        const n = block * BLOCK + i;
        if (n >= 2000 && n < 2040) out[i] = 0;
      }
      return out;
    };
    const { heard } = run(60, a, () => new Float32Array(BLOCK), { 0: [{ what: 'current', input: 0 }, ...plays(0, 0, END)] });
    const first = heard.findIndex((v) => v !== 0);
    expect(heard.slice(first + 2000, first + 2040).every((v) => v === 0)).toBe(true);
    expect(heard[first + 2040]).toBeCloseTo(tone(2040), 6);
  });

  it('keeps a zero crossing in the last moments of the one before', () => {
    const crossing = (block: number) => {
      const out = element(0, 0, CUT)(block);
      for (let i = 0; i < BLOCK; i++) if (block * BLOCK + i >= 2900 && block * BLOCK + i < 2903) out[i] = 0;
      return out;
    };
    const b = element(1000, CUT, END);
    const { heard } = run(80, crossing, b, { 0: opening, 6: next });
    const first = heard.findIndex((v) => v !== 0);
    expect(heard.slice(first + 2900, first + 2903)).toEqual([0, 0, 0]);
    expect(heard[first + 2903]).toBeCloseTo(tone(2903), 6);
    expect(heard[first + END - 1]).toBeCloseTo(tone(END - 1), 6);
  });

  it('a track chosen meanwhile is heard at once, and what the one before held is dropped', () => {
    const a = element(0, 0, END);
    const b = element(1280, CUT, END);
    const { heard, splicer } = run(20, a, b, { 0: [{ what: 'current', input: 0 }, ...plays(0, 0, END)], 10: [{ what: 'current', input: 1 }, ...plays(1, CUT, END)] });
    expect(splicer.active).toBe(1);
    // From block 10 on only the second element's sound (it starts at 1280 = block 10).
    const fromSecond = heard.slice(10 * BLOCK).filter((v) => v !== 0);
    expect(fromSecond[0]).toBeCloseTo(tone(CUT), 6);
  });
});

describe('the splicer keeps every sample of a track, its own silence too', () => {
  /** The tone with the given stretches of digital silence, as samples 0..length. */
  const withPauses = (length: number, pauses: [number, number][]) => (n: number) =>
    n < 0 || n >= length || pauses.some(([from, to]) => n >= from && n < to) ? 0 : tone(n);
  /** An element giving `track` (its samples 0..length) from stream sample `startsAt` on, then silence. */
  const giving = (track: (n: number) => number, startsAt: number) => (block: number) => {
    const out = new Float32Array(BLOCK);
    for (let i = 0; i < BLOCK; i++) out[i] = track(block * BLOCK + i - startsAt);
    return out;
  };
  const following = (n: number) => 0.2 * Math.sin((2 * Math.PI * 660 * n) / RATE + 0.3);
  const FIRST = 4000;
  const SECOND = 3000;

  // The first track's pauses, and how the page knows its end: by its duration, or
  // (duration not known) by the element's ended event, sent when it came.
  // With the ended event alone, the element's silence up to it is heard (`filler`).
  const cases: { name: string; pauses: [number, number][]; duration?: number; endedAt?: number; filler?: number }[] = [
    { name: 'a pause of 400 samples in the middle', pauses: [[2000, 2400]] },
    { name: 'a pause of 40 samples', pauses: [[2000, 2040]] },
    // The track starts at stream sample 300, so samples 724..852 fill stream block 8 whole.
    { name: 'a pause of one whole block', pauses: [[724, 852]] },
    { name: 'a pause of many blocks', pauses: [[724, 724 + 20 * BLOCK]] },
    { name: 'silence at the very end', pauses: [[3500, FIRST]] },
    { name: 'silence at the very end, the end told by the ended event', pauses: [[3500, FIRST]], duration: 0, endedAt: 34, filler: 34 * BLOCK - 300 - FIRST },
    // WebKitGTK: the event comes while the last second of the track is still to come.
    { name: 'silence at the very end, the ended event well before it', pauses: [[3500, FIRST]], endedAt: 10 },
    { name: 'a duration shorter than the sound', pauses: [], duration: seconds(FIRST - 300) },
  ];
  for (const { name, pauses, duration, endedAt, filler = 0 } of cases) {
    it(name, () => {
      const track = withPauses(FIRST, pauses);
      const a = giving(track, 300);
      // The next track is asked to play well ahead and sounds from stream sample 1500.
      const b = giving((n) => (n >= 0 && n < SECOND ? following(n) : 0), 1500);
      const messages: Record<number, SplicerMessage[]> = {
        0: [{ what: 'current', input: 0 }, ...plays(0, 0, FIRST, duration)],
        6: [{ what: 'join', input: 1 }, ...plays(1, 0, SECOND)],
      };
      if (endedAt !== undefined) messages[endedAt] = [{ what: 'ended', input: 0 }];
      const { heard } = run(120, a, b, messages);
      const start = heard.findIndex((v) => v !== 0);
      const expected = [...Array.from({ length: FIRST + filler }, (_, n) => track(n)), ...Array.from({ length: SECOND }, (_, n) => following(n))];
      const got = heard.slice(start, start + expected.length);
      const wrong = expected.findIndex((v, n) => Math.abs(v - got[n]) > 1e-6);
      expect(wrong, `first wrong sample at ${wrong}: heard ${got[wrong]}, the track has ${expected[wrong]}`).toBe(-1);
      expect(heard.slice(start + expected.length).every((v) => v === 0)).toBe(true);
    });
  }
});

describe('the splicer knows where the heard element last sounded', () => {
  it('an element that stands still gives silence, which its clock counts but its last sound does not', () => {
    // Asked to play at 1 s: the tone from stream sample 300 until sample 2300, then the
    // silence of an element going nowhere for 30 blocks.
    const a = element(300, 0, 2000);
    const silent = () => new Float32Array(BLOCK);
    const start = RATE;
    const { splicer } = run(40, a, silent, { 0: [{ what: 'current', input: 0 }, { what: 'play', input: 0, at: seconds(start) }, { what: 'duration', input: 0, duration: 10 }] });
    expect(splicer.sounded()).toBe(start + 2000);
    expect(splicer.clock()).toBeGreaterThan(start + 2000 + 20 * BLOCK);
    // Asked to play again from where it last sounded, it counts from there.
    splicer.take({ what: 'play', input: 0, at: seconds(start + 2000) });
    expect(splicer.sounded()).toBe(start + 2000);
  });
});
