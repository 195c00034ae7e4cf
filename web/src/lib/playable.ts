import { contentTypeOf, extensionOf } from './formats';

/** Asks the browser before loading: an empty answer means it certainly cannot play it. */
export function browserRefuses(id: string, audio: Pick<HTMLMediaElement, 'canPlayType'>): boolean {
  const mime = contentTypeOf(id);
  return mime !== undefined && audio.canPlayType(mime) === '';
}

/** Plain words for a track the browser cannot decode (ALAC in .m4a, AIFF in Chromium). */
export function cannotPlayMessage(id: string, codec: string | null): string {
  const ext = extensionOf(id);
  const start = "This track can't be played here: the web view cannot decode";
  if (codec) return `${start} ${codec === 'alac' ? 'Apple Lossless (ALAC)' : codec.toUpperCase()} audio.`;
  if (ext === 'aif' || ext === 'aiff') return `${start} AIFF audio.`;
  if (ext === 'm4a') return `${start} the audio in this M4A file (most likely Apple Lossless).`;
  return `${start} this file.`;
}
