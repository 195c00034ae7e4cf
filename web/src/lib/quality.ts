import type { Quality } from './api';

// The server reports the engine's own names and units (PCM_S16LE · 1536 KBPS · 48 KHZ);
// the pages say it the way a listener reads it: FLAC · 16-bit · 44.1 kHz · 1,012 kbps.

const codecNames: Record<string, string> = {
  flac: 'FLAC',
  alac: 'ALAC',
  mp3: 'MP3',
  aac: 'AAC',
  opus: 'Opus',
  vorbis: 'Vorbis',
  wavpack: 'WavPack',
  ape: "Monkey's Audio",
};

const losslessCodecs = new Set(['flac', 'alac', 'wavpack', 'ape', 'tta', 'truehd', 'mlp']);
/** Codecs of an attached picture, which the report may name instead of the audio. */
const pictureCodecs = new Set(['mjpeg', 'png', 'bmp', 'gif', 'webp']);

const grouped = new Intl.NumberFormat('en-US', { maximumFractionDigits: 2 });

function isPcm(codec: string): boolean {
  return codec.startsWith('pcm_');
}

function codecName(codec: string): string {
  if (isPcm(codec)) return 'PCM';
  return codecNames[codec] ?? codec.toUpperCase();
}

export function isLossless(q: Pick<Quality, 'codec'>): boolean {
  return losslessCodecs.has(q.codec) || isPcm(q.codec);
}

/** The quality line for a track, or '' when the report says nothing about its audio. */
export function qualityText(q: Quality): string {
  const codec = q.codec.toLowerCase();
  if (codec === '' || pictureCodecs.has(codec)) return '';
  const parts = [codecName(codec)];
  if (q.bits && q.bits > 0) parts.push(`${q.bits}-bit`);
  if (q.sampleRate > 0) parts.push(`${grouped.format(q.sampleRate / 1000)} kHz`);
  if (q.bitrate > 0) parts.push(`${grouped.format(Math.round(q.bitrate / 1000))} kbps`);
  return parts.join(' · ');
}

/** "Hi-Res" for lossless audio finer than CD (more than 16 bits or 48 kHz), "Lossless" for the rest of it. */
export function qualityMark(q: Quality): '' | 'Lossless' | 'Hi-Res' {
  if (!isLossless({ codec: q.codec.toLowerCase() })) return '';
  return (q.bits ?? 0) > 16 || q.sampleRate > 48000 ? 'Hi-Res' : 'Lossless';
}
