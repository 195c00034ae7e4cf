import { mkdirSync, mkdtempSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expect, test } from './fixtures';
import { audio, openPlayer, playsPast } from './helpers';
import { startServer, writeTone, type Running } from './server';

// The library as it changes under the player, and the whole library past the
// collection limit, seen by a listener.

test.describe('a folder that changes while the player runs', () => {
  let work = '';
  let player: Running | undefined;

  test.beforeAll(async () => {
    work = mkdtempSync(join(tmpdir(), 'quorvel-follows-'));
    await writeTone(join(work, 'music', 'First Act', 'Long Play', '01 Long.flac'), 'Long', 330, 30, {
      artist: 'First Act',
      album: 'Long Play',
    });
    player = await startServer(join(work, 'music'));
  });

  test.afterAll(() => {
    player?.process.kill('SIGTERM');
    if (player) rmSync(player.home, { recursive: true, force: true });
    rmSync(work, { recursive: true, force: true });
  });

  test('an album copied in appears in the grid while a track plays on undisturbed', async ({ page }) => {
    await openPlayer(page, player!.url);
    const grid = page.getByRole('region', { name: 'Albums' });
    await grid.getByRole('button', { name: /^Long Play by First Act$/ }).click();
    await page.getByRole('button', { name: 'Play album' }).click();
    await playsPast(page, 0.3);
    const before = await audio(page);

    // Made aside and moved in, as a file manager's copy ends.
    const staging = join(work, 'staging', 'Copied In');
    await Promise.all(
      Array.from({ length: 12 }, (_, i) =>
        writeTone(join(staging, `${String(i + 1).padStart(2, '0')} Part ${i + 1}.flac`), `Part ${i + 1}`, 200 + 20 * i, 1, {
          artist: 'Second Act',
          album: 'Copied In',
        }),
      ),
    );
    mkdirSync(join(work, 'music', 'Second Act'), { recursive: true });
    renameSync(staging, join(work, 'music', 'Second Act', 'Copied In'));

    await page.getByRole('button', { name: 'Albums' }).first().click();
    await expect(grid.getByRole('button', { name: /^Copied In by Second Act$/ })).toBeVisible({ timeout: 10_000 });
    await expect(page.getByText('13 tracks')).toBeVisible();
    const after = await audio(page);
    expect(after.src).toBe(before.src);
    expect(after.paused).toBe(false);
    expect(after.time).toBeGreaterThan(before.time);
  });
});

test.describe('a library past the collection limit', () => {
  let work = '';
  let player: Running | undefined;

  test.beforeAll(async () => {
    work = mkdtempSync(join(tmpdir(), 'quorvel-whole-'));
    const music = join(work, 'music');
    // Names alone make these tracks: the list, not the sound, is what is looked at.
    mkdirSync(join(music, 'A Many', 'Big Box'), { recursive: true });
    for (let i = 0; i < 1500; i++) writeFileSync(join(music, 'A Many', 'Big Box', `${i} Part.mp3`), '');
    mkdirSync(join(music, 'B Later', 'Past The Limit'), { recursive: true });
    writeFileSync(join(music, 'B Later', 'Past The Limit', '01 Beyond.mp3'), '');
    mkdirSync(join(music, 'C Bad'), { recursive: true });
    writeFileSync(Buffer.from(join(music, 'C Bad') + '/bad\xff.mp3', 'latin1'), '');
    player = await startServer(music);
  });

  test.afterAll(() => {
    player?.process.kill('SIGTERM');
    if (player) rmSync(player.home, { recursive: true, force: true });
    rmSync(work, { recursive: true, force: true });
  });

  test('the notice says what was left out, shows the whole library on request, remembers it and undoes it', async ({ page }) => {
    await openPlayer(page, player!.url);
    const limit = page.getByTestId('library-limit');
    await expect(limit).toContainText('2 folders of your music are not listed');
    await expect(page.getByText('1,500 tracks')).toBeVisible();

    await limit.getByRole('button', { name: 'Show the whole library' }).click();
    await expect(page.getByText('1,501 tracks')).toBeVisible();
    await expect(limit).toContainText('The whole library is shown');
    await expect(page.getByTestId('unreadable-names')).toContainText('1 file or folder could not be listed');

    await page.reload();
    await expect(page.getByText('1,501 tracks')).toBeVisible();
    await limit.getByRole('button', { name: 'Show the first 1,500 files only' }).click();
    await expect(page.getByText('1,500 tracks')).toBeVisible();
    await expect(limit.getByRole('button', { name: 'Show the whole library' })).toBeVisible();
  });
});
