import { describe, expect, it } from 'vitest';
import { BLOCKED_MESSAGE, shownPlayback, stepPlayback, type Playback, type PlaybackEvent } from './playback';

/** The playback after each event in turn, from nothing loaded. */
function after(...events: PlaybackEvent[]): Playback {
  return events.reduce(stepPlayback, { is: 'empty' } as Playback);
}

const load = (play: boolean): PlaybackEvent => ({ on: 'loaded', track: true, play });

describe('playback', () => {
  it('goes from asked to playing as the element reports, the ring on until sound comes', () => {
    const steps: [PlaybackEvent, ReturnType<typeof shownPlayback>][] = [
      [load(true), { playing: false, waiting: true, error: '' }],
      [{ on: 'asked' }, { playing: false, waiting: true, error: '' }],
      [{ on: 'started' }, { playing: true, waiting: true, error: '' }],
      [{ on: 'sounding' }, { playing: true, waiting: false, error: '' }],
      [{ on: 'waiting' }, { playing: true, waiting: true, error: '' }],
      [{ on: 'ready' }, { playing: true, waiting: false, error: '' }],
      [{ on: 'paused' }, { playing: false, waiting: false, error: '' }],
    ];
    let playback: Playback = { is: 'empty' };
    for (const [event, shown] of steps) {
      playback = stepPlayback(playback, event);
      expect(shownPlayback(playback), event.on).toEqual(shown);
    }
  });

  it('stays playing when the next track takes over at a join', () => {
    const playing = after(load(true), { on: 'sounding' });
    expect(stepPlayback(playing, load(true))).toEqual({ is: 'playing', waiting: false });
    expect(stepPlayback(playing, { on: 'asked' })).toEqual({ is: 'playing', waiting: true });
    expect(stepPlayback(playing, load(false))).toEqual({ is: 'paused' });
    expect(stepPlayback(playing, { on: 'loaded', track: false, play: true })).toEqual({ is: 'empty' });
  });

  it('keeps a failure or a refusal on screen through the pause that follows, and clears it when sound comes', () => {
    const failed = after(load(true), { on: 'failed', message: 'No.' });
    expect(failed).toEqual({ is: 'failed', message: 'No.', cause: 'other', meantToPlay: true });
    expect(stepPlayback(failed, { on: 'paused' })).toBe(failed);
    expect(stepPlayback(failed, { on: 'started' })).toBe(failed);
    const blocked = after(load(true), { on: 'blocked' });
    expect(shownPlayback(stepPlayback(blocked, { on: 'paused' })).error).toBe(BLOCKED_MESSAGE);
    expect(shownPlayback(stepPlayback(blocked, { on: 'sounding' }))).toEqual({ playing: true, waiting: false, error: '' });
  });

  it('remembers whether a failed track was meant to play, across the message being filled in', () => {
    expect(after(load(false), { on: 'failed', message: '' })).toMatchObject({ meantToPlay: false });
    const asked = after(load(false), { on: 'asked' }, { on: 'failed', message: '' });
    expect(asked).toMatchObject({ meantToPlay: true });
    expect(stepPlayback(asked, { on: 'failed', message: 'Named.', cause: 'undecodable' })).toEqual({
      is: 'failed',
      message: 'Named.',
      cause: 'undecodable',
      meantToPlay: true,
    });
  });

  it('ignores waiting and readiness when nothing plays', () => {
    for (const playback of [after(), after(load(false)), after(load(true))]) {
      expect(stepPlayback(playback, { on: 'waiting' })).toBe(playback);
      expect(stepPlayback(playback, { on: 'ready' })).toBe(playback);
    }
  });
});
