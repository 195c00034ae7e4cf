import type { Track } from './types';
import { browserRefuses, cannotDecode } from './playable';
import { extensionOf } from './formats';

// Tracks that failed while this page ran (a file gone, audio the engine could not
// decode), by address, with the reason, so that every list marks them from then on.
const failed = $state<Record<string, string>>({});

const refusedByExtension = new Map<string, boolean>();
let probe: HTMLAudioElement | null = null;

/** The engine's answer for a file type, asked once per extension. */
function engineRefuses(id: string): boolean {
  if (typeof document === 'undefined') return false;
  const extension = extensionOf(id);
  let refused = refusedByExtension.get(extension);
  if (refused === undefined) {
    probe ??= document.createElement('audio');
    refused = browserRefuses(id, probe);
    refusedByExtension.set(extension, refused);
  }
  return refused;
}

/** Why this track is known not to play here (a phrase), or null: lists mark it before it is chosen. */
export function whyUnplayable(track: Track): string | null {
  return failed[track.url] ?? (engineRefuses(track.id) ? cannotDecode(track.id, null) : null);
}

export function cannotPlay(track: Track): boolean {
  return whyUnplayable(track) !== null;
}

export function markUnplayable(track: Track, reason: string): void {
  failed[track.url] = reason;
}
