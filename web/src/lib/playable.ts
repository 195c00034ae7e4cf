import { contentTypeOf, extensionOf } from './formats';

// Engines know some types by other names: WebKit with GStreamer answers for
// audio/x-aiff and not for audio/aiff, so every name a type goes by is asked.
const otherNames: Record<string, string[]> = { 'audio/aiff': ['audio/x-aiff'] };

/** Asks the browser before loading: an empty answer to every name of the type means it certainly cannot play it. */
export function browserRefuses(id: string, audio: Pick<HTMLMediaElement, 'canPlayType'>): boolean {
  const mime = contentTypeOf(id);
  if (mime === undefined) return false;
  return [mime, ...(otherNames[mime] ?? [])].every((name) => audio.canPlayType(name) === '');
}

/** What the web view lacks for a track it cannot decode (ALAC in .m4a, AIFF in Chromium), in plain words. */
export function cannotDecode(id: string, codec: string | null): string {
  const ext = extensionOf(id);
  const start = 'the web view cannot decode';
  if (codec) return `${start} ${codec === 'alac' ? 'Apple Lossless (ALAC)' : codec.toUpperCase()} audio`;
  if (ext === 'aif' || ext === 'aiff') return `${start} AIFF audio`;
  if (ext === 'm4a') return `${start} the audio in this M4A file (most likely Apple Lossless)`;
  return `${start} this file`;
}
