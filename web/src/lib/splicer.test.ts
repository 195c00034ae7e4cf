import { describe, expect, it } from 'vitest';
import { Splicer } from './splicer';

// A continuous tone cut in two, fed to the splicer as two elements would: the second
// started early, each with the start-up silence and the silent padding of its last
// block that engines give. What comes out must be the tone, whole.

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
function run(blocks: number, a: (b: number) => Float32Array, b: (b: number) => Float32Array, at: Record<number, Parameters<Splicer['take']>[0][]>) {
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
        0: [{ what: 'current', input: 0 }, { what: 'play', input: 0 }],
        [joinAt]: [{ what: 'join', input: 1 }, { what: 'play', input: 1 }],
      });
      expect(judge(heard)).toEqual({ longest: 0, offTone: -1, length: END });
    });
  }

  it('keeps a track that is late: the silence heard is only its own lateness', () => {
    const a = element(0, 0, CUT);
    const late = CUT + 500;
    const b = element(late, CUT, END);
    const { heard } = run(80, a, b, { 0: [{ what: 'current', input: 0 }, { what: 'play', input: 0 }], 20: [{ what: 'join', input: 1 }, { what: 'play', input: 1 }] });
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
    const { heard } = run(60, a, () => new Float32Array(BLOCK), { 0: [{ what: 'current', input: 0 }, { what: 'play', input: 0 }] });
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
    const { heard } = run(80, crossing, b, { 0: [{ what: 'current', input: 0 }, { what: 'play', input: 0 }], 6: [{ what: 'join', input: 1 }, { what: 'play', input: 1 }] });
    const first = heard.findIndex((v) => v !== 0);
    expect(heard.slice(first + 2900, first + 2903)).toEqual([0, 0, 0]);
    expect(heard[first + 2903]).toBeCloseTo(tone(2903), 6);
    expect(heard[first + END - 1]).toBeCloseTo(tone(END - 1), 6);
  });

  it('a track chosen meanwhile is heard at once, and what the one before held is dropped', () => {
    const a = element(0, 0, END);
    const b = element(1280, CUT, END);
    const { heard, splicer } = run(20, a, b, { 0: [{ what: 'current', input: 0 }, { what: 'play', input: 0 }], 10: [{ what: 'current', input: 1 }, { what: 'play', input: 1 }] });
    expect(splicer.active).toBe(1);
    // From block 10 on only the second element's sound (it starts at 1280 = block 10).
    const fromSecond = heard.slice(10 * BLOCK).filter((v) => v !== 0);
    expect(fromSecond[0]).toBeCloseTo(tone(CUT), 6);
  });
});
