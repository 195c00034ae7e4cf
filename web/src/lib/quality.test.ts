import { describe, expect, it } from 'vitest';
import type { Quality } from './api';
import { qualityMark, qualityText } from './quality';

function report(codec: string, bitrate: number, sampleRate: number, bits: number | null): Quality {
  return { quality: 'as the server wrote it', codec, format: '', bitrate, sampleRate, bits };
}

describe('quality badge', () => {
  it.each([
    [report('flac', 1011749, 44100, 16), 'FLAC · 16-bit · 44.1 kHz · 1,012 kbps', 'Lossless'],
    [report('flac', 4600000, 96000, 24), 'FLAC · 24-bit · 96 kHz · 4,600 kbps', 'Hi-Res'],
    [report('pcm_s16le', 1536000, 48000, 16), 'PCM · 16-bit · 48 kHz · 1,536 kbps', 'Lossless'],
    [report('pcm_s24be', 2116800, 44100, 24), 'PCM · 24-bit · 44.1 kHz · 2,117 kbps', 'Hi-Res'],
    [report('pcm_s16be', 705600, 22050, 16), 'PCM · 16-bit · 22.05 kHz · 706 kbps', 'Lossless'],
    [report('alac', 0, 44100, 16), 'ALAC · 16-bit · 44.1 kHz', 'Lossless'],
    [report('mp3', 128000, 44100, null), 'MP3 · 44.1 kHz · 128 kbps', ''],
    [report('opus', 59183, 48000, null), 'Opus · 48 kHz · 59 kbps', ''],
    [report('aac', 0, 0, null), 'AAC', ''],
    [report('mjpeg', 0, 0, 8), '', ''],
  ])('%o reads %j, marked %j', (q, text, mark) => {
    expect(qualityText(q)).toBe(text);
    expect(qualityMark(q)).toBe(mark);
  });
});
