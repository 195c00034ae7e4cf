import type { Page } from '@playwright/test';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expect, test } from './fixtures';
import { audio, openPlayer } from './helpers';
import { startServer, writeTone, type Running } from './server';

// The details beside the track list, seen by a listener: a two-disc album in one
// folder whose files are named by title, its durations and total, the genres, the
// recently added tracks and the level matching.

let work = '';
let player: Running | undefined;

// [file, disc, track, genre, seconds]
const doubleSet: [string, number, number, string, number][] = [
  ['Alpha', 2, 1, 'Ambient', 3],
  ['Beta', 1, 2, 'Jazz', 4],
  ['Delta', 2, 2, 'Ambient', 5],
  ['Gamma', 1, 1, 'Jazz', 20],
];

test.beforeAll(async () => {
  work = mkdtempSync(join(tmpdir(), 'quorvel-details-'));
  const music = join(work, 'music');
  await Promise.all(
    doubleSet.map(([name, disc, number, genre, seconds], i) =>
      writeTone(join(music, 'Two Discs', 'Double Set', `${name}.flac`), name, 300 + 50 * i, seconds, {
        artist: 'Two Discs',
        album: 'Double Set',
        track: `${number}/2`,
        disc: `${disc}/2`,
        genre,
        REPLAYGAIN_ALBUM_GAIN: '-6.00 dB',
        REPLAYGAIN_ALBUM_PEAK: '0.5',
        REPLAYGAIN_TRACK_GAIN: '-3.00 dB',
        REPLAYGAIN_TRACK_PEAK: '0.5',
      }),
    ),
  );
  player = await startServer(music);
});

test.afterAll(() => {
  player?.process.kill('SIGTERM');
  if (player) rmSync(player.home, { recursive: true, force: true });
  rmSync(work, { recursive: true, force: true });
});

const rows = (page: Page) => page.getByRole('table').getByRole('row');

async function openAlbum(page: Page) {
  await openPlayer(page, player!.url);
  await page.getByRole('region', { name: 'Albums' }).getByRole('button', { name: /^Double Set by Two Discs$/ }).click();
}

test('a two-disc album plays disc by disc in track order, with disc headers, numbers and durations', async ({ page }) => {
  await openAlbum(page);
  // Once the durations are in: every row has its time and the header the album's total.
  await expect(page.getByRole('region', { name: 'Album' })).toContainText('Two Discs · 4 tracks · 1 min');
  const lines = rows(page);
  await expect(lines).toHaveCount(7); // the column heads, two disc headers, four tracks
  const texts = await lines.evaluateAll((all) => all.slice(1).map((row) => (row as HTMLElement).innerText.replace(/\s+/g, ' ').trim()));
  expect(texts).toEqual([
    'Disc 1',
    expect.stringMatching(/^1 Gamma .*0:20$/),
    expect.stringMatching(/^2 Beta .*0:04$/),
    'Disc 2',
    expect.stringMatching(/^1 Alpha .*0:03$/),
    expect.stringMatching(/^2 Delta .*0:05$/),
  ]);

  await page.getByRole('button', { name: 'Play album' }).click();
  await expect.poll(async () => decodeURIComponent((await audio(page)).src)).toContain('Gamma.flac');
  const bar = page.getByRole('contentinfo', { name: 'Player' });
  await bar.getByRole('button', { name: 'Next track' }).click();
  await expect.poll(async () => decodeURIComponent((await audio(page)).src)).toContain('Beta.flac');
  await bar.getByRole('button', { name: 'Next track' }).click();
  await expect.poll(async () => decodeURIComponent((await audio(page)).src)).toContain('Alpha.flac');
});

test('genres list their tracks, and recently added lists every track', async ({ page }) => {
  await openPlayer(page, player!.url);
  await page.getByRole('navigation', { name: 'Library' }).getByRole('button', { name: 'Genres' }).click();
  const genres = page.getByRole('list', { name: 'Genres' });
  await expect(genres.getByRole('button')).toHaveText([/Ambient\s*2/, /Jazz\s*2/]);
  await genres.getByRole('button', { name: /Jazz/ }).click();
  await expect(page.getByRole('heading', { name: 'Jazz' })).toBeVisible();
  await expect(page.getByRole('button', { name: 'Play Gamma' })).toBeVisible();
  await expect(page.getByRole('button', { name: 'Play Alpha' })).toHaveCount(0);
  // The genre chosen is the view's address: a reload keeps it.
  await page.reload();
  await expect(page.getByRole('heading', { name: 'Jazz' })).toBeVisible();

  await page.getByRole('navigation', { name: 'Library' }).getByRole('button', { name: 'Recently added' }).click();
  await expect(page.getByRole('heading', { name: 'Recently added' })).toBeVisible();
  await expect(page.getByRole('columnheader', { name: 'Added' })).toBeVisible();
  await expect(rows(page)).toHaveCount(5);
});

test('level matching is by album by default, can be changed and is remembered', async ({ page }) => {
  await openAlbum(page);
  await page.getByRole('button', { name: 'Play album' }).click();
  const panel = page.getByRole('complementary', { name: 'Now playing and queue' });
  if (!(await panel.isVisible())) await page.getByRole('contentinfo', { name: 'Player' }).getByRole('button', { name: 'Show now playing' }).click();
  const setting = panel.getByRole('combobox', { name: 'Level matching' });
  await expect(setting).toHaveValue('album');
  await expect(panel.getByTestId('level-change')).toHaveText('−6.0 dB');
  await setting.selectOption('track');
  await expect(panel.getByTestId('level-change')).toHaveText('−3.0 dB');
  await setting.selectOption('off');
  await page.reload();
  await expect(page.getByRole('complementary', { name: 'Now playing and queue' }).getByRole('combobox', { name: 'Level matching' })).toHaveValue('off');
});

test('the level heard follows the setting, the elements’ own volume left alone', async ({ page }) => {
  // The graph announces its last node; a meter hangs there and reads the loudest sample.
  await page.addInitScript(() => {
    window.addEventListener('quorvel:audio-out', (event) => {
      const { context, output } = (event as CustomEvent<{ context: AudioContext; output: AudioNode }>).detail;
      const meter = context.createAnalyser();
      meter.fftSize = 2048;
      const silent = context.createGain();
      silent.gain.value = 0;
      output.connect(meter).connect(silent).connect(context.destination);
      const samples = new Float32Array(meter.fftSize);
      (window as unknown as { loudest: () => number }).loudest = () => {
        meter.getFloatTimeDomainData(samples);
        return samples.reduce((most, v) => Math.max(most, Math.abs(v)), 0);
      };
    });
  });
  await openAlbum(page);
  await page.getByRole('button', { name: 'Play album' }).click();
  const loudest = () => page.evaluate(() => (window as unknown as { loudest?: () => number }).loudest?.() ?? 0);
  await expect.poll(loudest, { timeout: 15_000 }).toBeGreaterThan(0.01);
  const settled = async () => {
    await page.waitForTimeout(300);
    let most = 0;
    for (let i = 0; i < 5; i++) {
      most = Math.max(most, await loudest());
      await page.waitForTimeout(50);
    }
    return most;
  };
  const panel = page.getByRole('complementary', { name: 'Now playing and queue' });
  if (!(await panel.isVisible())) await page.getByRole('contentinfo', { name: 'Player' }).getByRole('button', { name: 'Show now playing' }).click();
  const setting = panel.getByRole('combobox', { name: 'Level matching' });
  await setting.selectOption('album');
  const album = await settled();
  await setting.selectOption('off');
  const off = await settled();
  await setting.selectOption('track');
  const track = await settled();
  // -6 dB is half the amplitude, -3 dB about 0.71 of it.
  expect(album / off).toBeGreaterThan(0.45);
  expect(album / off).toBeLessThan(0.56);
  expect(track / off).toBeGreaterThan(0.65);
  expect(track / off).toBeLessThan(0.77);
  expect((await audio(page)).volume).toBeCloseTo(0.8, 5);
});
