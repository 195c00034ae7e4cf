import { expect, type Page } from '@playwright/test';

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
  const samples = Math.round(seconds * rate);
  const data = Buffer.alloc(44 + samples * 2);
  data.write('RIFF', 0);
  data.writeUInt32LE(36 + samples * 2, 4);
  data.write('WAVEfmt ', 8);
  data.writeUInt32LE(16, 16);
  data.writeUInt16LE(1, 20);
  data.writeUInt16LE(1, 22);
  data.writeUInt32LE(rate, 24);
  data.writeUInt32LE(rate * 2, 28);
  data.writeUInt16LE(2, 32);
  data.writeUInt16LE(16, 34);
  data.write('data', 36);
  data.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i++) data.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * frequency * i) / rate)), 44 + i * 2);
  return [...data];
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
