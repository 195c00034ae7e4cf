/**
 * What the current track is doing, as one value, and every change to it in one place.
 * The player store feeds in what the element and the listener do (`PlaybackEvent`)
 * and shows what `shownPlayback` reads off the value.
 */

export type Playback =
  /** No current track. */
  | { is: 'empty' }
  /** A track is loaded and not asked to play, or the listener paused it. */
  | { is: 'paused' }
  /** Asked to play; the engine has not started it yet. */
  | { is: 'starting' }
  /** Started; `waiting` while it waits for data (after a seek, a slow read). */
  | { is: 'playing'; waiting: boolean }
  /** The engine will not make sound until the listener presses Play. */
  | { is: 'blocked' }
  /**
   * The track could not play. `message` is what the listener is told (empty while the
   * cause is still being asked for). `cause` is 'undecodable' once it is known that the
   * engine cannot decode the file, so the message can name the codec when it is known,
   * and 'folder' while the whole music folder cannot be read, so the track is loaded
   * again once it can. `meantToPlay` says whether it was to play, which a track passed
   * over hands on.
   */
  | { is: 'failed'; message: string; cause: FailureCause; meantToPlay: boolean };

export type FailureCause = 'other' | 'undecodable' | 'folder';

export type PlaybackEvent =
  /** A track (or none) was loaded into the element; `play` when it was asked to play at once. */
  | { on: 'loaded'; track: boolean; play: boolean }
  /** The element was asked to play. */
  | { on: 'asked' }
  /** The element began to play ('play') or sound came ('playing'). */
  | { on: 'started' }
  | { on: 'sounding' }
  /** It waits for data, or has enough again. */
  | { on: 'waiting' }
  | { on: 'ready' }
  /** It paused, or the queue ran out. */
  | { on: 'paused' }
  /** The engine refused to start sound without the listener's press. */
  | { on: 'blocked' }
  /** The track cannot play, for the reason given (none yet while it is asked for). */
  | { on: 'failed'; message: string; cause?: FailureCause };

export const BLOCKED_MESSAGE = 'Press play to start.';

export function stepPlayback(now: Playback, event: PlaybackEvent): Playback {
  switch (event.on) {
    case 'loaded':
      if (!event.track) return { is: 'empty' };
      // At a join the next track takes over from one playing: the player stays playing.
      if (event.play) return now.is === 'playing' ? now : { is: 'starting' };
      return { is: 'paused' };
    case 'asked':
      return now.is === 'playing' ? { is: 'playing', waiting: true } : { is: 'starting' };
    case 'started':
      if (now.is === 'failed' || now.is === 'playing') return now;
      return { is: 'playing', waiting: now.is === 'starting' };
    case 'sounding':
      return { is: 'playing', waiting: false };
    case 'waiting':
      return now.is === 'playing' ? { is: 'playing', waiting: true } : now;
    case 'ready':
      return now.is === 'playing' ? { is: 'playing', waiting: false } : now;
    case 'paused':
      // A failed or refused track keeps saying why; the element pauses as it gives up.
      if (now.is === 'failed' || now.is === 'blocked' || now.is === 'empty') return now;
      return { is: 'paused' };
    case 'blocked':
      return { is: 'blocked' };
    case 'failed':
      return { is: 'failed', message: event.message, cause: event.cause ?? 'other', meantToPlay: meantToPlay(now) };
  }
}

/** Whether the track was to play: asked to, playing, or failed after being asked. */
export function meantToPlay(playback: Playback): boolean {
  if (playback.is === 'failed') return playback.meantToPlay;
  return playback.is !== 'paused' && playback.is !== 'empty';
}

/** What the pages show of it: the Play button's state, the loading ring, the message. */
export function shownPlayback(playback: Playback): { playing: boolean; waiting: boolean; error: string } {
  switch (playback.is) {
    case 'playing':
      return { playing: true, waiting: playback.waiting, error: '' };
    case 'starting':
      return { playing: false, waiting: true, error: '' };
    case 'blocked':
      return { playing: false, waiting: false, error: BLOCKED_MESSAGE };
    case 'failed':
      return { playing: false, waiting: false, error: playback.message };
    default:
      return { playing: false, waiting: false, error: '' };
  }
}

/** How the current track was reached, which decides what passing over an unplayable one does. */
export interface Arrival {
  /** By the listener's choice, by the track before ending, or by going back. */
  by: 'choice' | 'end' | 'back';
  /** Unplayable tracks passed over in a row since one really played (bounds the skipping). */
  skipped: number;
}
