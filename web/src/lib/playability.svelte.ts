import type { Track } from './types';
import { browserRefuses, cannotDecode } from './playable';
import { extensionOf } from './formats';

// Tracks that failed while this page ran (a file gone, audio the engine could not
// decode), by address, with the reason, so that every list marks them from then on.
const failed = $state<Record<string, string>>({});
// Of those, the ones whose file was not found: a file can come back (a drive
// connected again, a folder put back), so these are tried again when asked for.
const gone = new Set<string>();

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

/** Marks a track the lists show as unplayable; `fileGone` when the file was not found. */
export function markUnplayable(track: Track, reason: string, fileGone = false): void {
  failed[track.url] = reason;
  if (fileGone) gone.add(track.url);
  else gone.delete(track.url);
}

/** Why this track is known not to play, where trying it again cannot help; null otherwise. */
export function knownUnplayable(track: Track): string | null {
  return gone.has(track.url) ? null : whyUnplayable(track);
}

/** A track that played after all: its mark goes. */
export function markPlayable(track: Track): void {
  if (!(track.url in failed)) return;
  delete failed[track.url];
  gone.delete(track.url);
}

/** The library was read again: files not found before are not taken as gone now. */
export function forgetGoneFiles(): void {
  for (const url of gone) delete failed[url];
  gone.clear();
}

// Whether the music folder could be read, as the server said with the list. A
// library file that is not found may only be the folder not being there (a drive
// not connected): the player waits for the list's answer before it calls the file gone.
// The pages ask for the list as they start, so the question is open from the first.
let answerFolder: ((readable: boolean) => void) | null = null;
let folderReadable = new Promise<boolean>((resolve) => (answerFolder = resolve));

/** The list is being asked for: until its answer, whether the folder can be read is open. */
export function askingForFolder(): void {
  if (answerFolder) return;
  folderReadable = new Promise((resolve) => (answerFolder = resolve));
}

/** Told each time the server says the folder can be read (the player retries a track that waited). */
const readableListeners: (() => void)[] = [];
export function whenFolderReadable(listener: () => void): void {
  readableListeners.push(listener);
}

export function folderAnswered(readable: boolean): void {
  if (answerFolder) answerFolder(readable);
  else folderReadable = Promise.resolve(readable);
  answerFolder = null;
  if (readable) for (const listener of readableListeners) listener();
}

/** Whether the music folder could be read, once the server has said. */
export function musicFolderReadable(): Promise<boolean> {
  return folderReadable;
}
