import { expect, type Page } from '@playwright/test';
import { wavBytes } from './common.mjs';

export const baseUrl = () => process.env.QUORVEL_URL!;

/** Opens the pages afresh on the album grid: the view open last is forgotten first. */
export async function openPlayer(page: Page, url = baseUrl()) {
  if (page.url().startsWith(new URL(url).origin)) await page.evaluate(() => localStorage.removeItem('quorvel.view'));
  await page.goto(url);
  await expect(page.getByRole('heading', { name: 'Albums' })).toBeVisible();
}

export function audio(page: Page) {
  return page.evaluate(() => {
    const a = document.querySelector<HTMLAudioElement>('audio[data-current]')!;
    return { time: a.currentTime, paused: a.paused, src: a.currentSrc, volume: a.volume, duration: a.duration };
  });
}

/** Waits until the element has really played past the given second. */
export async function playsPast(page: Page, seconds: number) {
  await expect.poll(async () => (await audio(page)).time, { timeout: 15_000 }).toBeGreaterThan(seconds);
}

/** A short mono 16-bit WAV; the tone makes the bytes, and so the drop id, unique per call. */
export function wav(seconds: number, frequency: number, rate = 8000): number[] {
  return [...wavBytes(seconds, frequency, rate)];
}

/** Drops files on the window the way a file manager does (loose files, no folder entries). */
export async function dropFiles(page: Page, files: { name: string; bytes: number[]; type?: string }[]) {
  await page.evaluate((list) => {
    const transfer = new DataTransfer();
    for (const f of list) transfer.items.add(new File([new Uint8Array(f.bytes)], f.name, { type: f.type ?? '' }));
    const fire = (type: string) =>
      document.body.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
    fire('dragenter');
    fire('dragover');
    fire('drop');
  }, files);
}
