import type { Page } from '@playwright/test';
import { allowConsole, expect, test } from './fixtures';
import { mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { audio, dropFiles, openPlayer, wav } from './helpers';
import { startServer, writeTone } from './server';

/** The notice that shows over every view, whatever panel is open or closed. */
const notice = (page: Page) => page.locator('.notice');

async function closePanel(page: Page) {
  const close = page.getByRole('button', { name: 'Close panel' });
  if (await close.isVisible()) await close.click();
}

test.describe('a track that cannot be played', () => {
  test('the first track of an album cannot be decoded: a notice, and the album goes on', async ({ page }) => {
    await openPlayer(page);
    await closePanel(page);
    await page.getByRole('button', { name: /^Test Signals by/ }).click();
    await page.getByRole('button', { name: 'Play album' }).click();
    await expect(notice(page)).toContainText('Skipped “High Whistle”');
    await expect(notice(page)).toBeVisible();
    await expect.poll(async () => (await audio(page)).src).toContain('Low%20Hum.wav');
    await expect.poll(async () => (await audio(page)).paused).toBe(false);
  });

  test('lists mark a track this engine cannot play before it is chosen', async ({ page }) => {
    await openPlayer(page);
    await page.getByRole('button', { name: 'Tracks', exact: true }).click();
    const table = page.getByRole('table', { name: 'All tracks' });
    const whistle = table.getByRole('row').filter({ hasText: 'High Whistle' });
    await expect(whistle).toContainText("Can't play here");
    await expect(table.getByRole('row').filter({ hasText: 'Low Hum' })).not.toContainText("Can't play here");
    expect((await audio(page)).src).toBe('');
  });

  test('a file deleted since the list was read: a notice, the next track plays, and lists mark it', async ({ page }) => {
    const work = mkdtempSync(join(tmpdir(), 'quorvel-gone-'));
    const album = join(work, 'music', 'Vanishing Act', 'Here Today');
    await writeTone(join(album, '01 Gone Soon.flac'), 'Gone Soon', 300, 3);
    await writeTone(join(album, '02 Still Here.flac'), 'Still Here', 500, 20);
    // The server follows the folder: given a long quiet time, it reads the folder
    // again only after the test, so the list still names the file that has gone.
    const server = await startServer(join(work, 'music'), 'quiet=600000');
    try {
      await openPlayer(page, server.url);
      await closePanel(page);
      rmSync(join(album, '01 Gone Soon.flac'));
      await page.getByRole('button', { name: /^Here Today by/ }).click();
      await page.getByRole('button', { name: 'Play album' }).click();
      await expect(notice(page)).toContainText('Skipped “Gone Soon”: its file is no longer in the library.');
      await expect.poll(async () => (await audio(page)).src).toContain('Still%20Here.flac');
      await expect.poll(async () => (await audio(page)).paused).toBe(false);
      const rows = page.getByRole('table', { name: /^Tracks of/ }).getByRole('row');
      await expect(rows.filter({ hasText: 'Gone Soon' })).toContainText("Can't play here");

      // Put back, it plays again when asked for, and the mark goes.
      await writeTone(join(album, '01 Gone Soon.flac'), 'Gone Soon', 300, 3);
      await page.getByRole('button', { name: 'Play Gone Soon' }).click();
      await expect.poll(async () => (await audio(page)).src).toContain('Gone%20Soon.flac');
      await expect.poll(async () => (await audio(page)).time).toBeGreaterThan(0.2);
      await expect(rows.filter({ hasText: 'Gone Soon' })).not.toContainText("Can't play here");
    } finally {
      server.process.kill('SIGTERM');
      rmSync(server.home, { recursive: true, force: true });
      rmSync(work, { recursive: true, force: true });
    }
  });
});

test.describe('a music folder that cannot be read', () => {
  test('is said so with Try again; the remembered queue is left alone and plays once the folder is back', async ({ page }) => {
    allowConsole(/status of 404/);
    const work = mkdtempSync(join(tmpdir(), 'quorvel-drive-'));
    const music = join(work, 'drive', 'Music');
    const server = await startServer(music);
    try {
      const tracks = ['01 First Light', '02 Second Wind', '03 Third Rail'].map((name) => {
        const id = `Driven/Away/${name}.flac`;
        return { id, title: name.slice(3), artist: 'Driven', album: 'Away', albumArtist: '', year: '', cover: '',
          url: `/api/simulation/media?path=${encodeURIComponent(id)}`, qualityUrl: `/api/simulation/quality?path=${encodeURIComponent(id)}` };
      });
      await page.addInitScript((queue) => {
        if (sessionStorage.getItem('seeded')) return;
        sessionStorage.setItem('seeded', '1');
        localStorage.setItem('quorvel.queue', JSON.stringify({ tracks: queue, current: 1 }));
        localStorage.setItem('quorvel.position', '1.5');
      }, tracks);
      await page.goto(server.url);
      const said = page.getByTestId('folder-unreadable');
      await expect(said).toContainText(`The music folder ${music} cannot be read: No such file or directory. Is the drive connected?`);
      await expect(page.getByRole('contentinfo', { name: 'Player' }).getByText('Second Wind')).toBeVisible();
      await expect(page.getByRole('alert').filter({ hasText: 'the music folder cannot be read' })).toBeVisible();
      // Nothing passed over, marked or moved.
      await page.getByRole('contentinfo', { name: 'Player' }).getByRole('button', { name: 'Queue', exact: true }).click();
      const queue = page.getByRole('list', { name: 'Queue' }).getByRole('listitem');
      await expect(queue).toHaveCount(3);
      await expect(queue.nth(1)).toHaveAttribute('aria-current', 'true');
      await expect(page.getByRole('list', { name: 'Queue' })).not.toContainText("Can't play here");
      await expect(page.locator('.notice')).toHaveCount(0);
      const kept = await page.evaluate(() => [JSON.parse(localStorage.getItem('quorvel.queue')!).current, localStorage.getItem('quorvel.queueCurrent') ?? '1', localStorage.getItem('quorvel.position')]);
      expect(kept).toEqual([1, '1', '1.5']);

      // The drive is connected again, all at once (the pages also ask again on their own,
      // every few seconds, and would find it before Try again while its files were written).
      const arriving = join(work, 'arriving');
      for (const [i, track] of tracks.entries()) await writeTone(join(arriving, track.id), track.title, 300 + 100 * i, 20);
      mkdirSync(join(work, 'drive'), { recursive: true });
      renameSync(arriving, music);
      await said.getByRole('button', { name: 'Try again' }).click();
      await expect(page.getByRole('button', { name: /^Away by Driven/ })).toBeVisible();
      await page.getByRole('contentinfo', { name: 'Player' }).getByRole('button', { name: 'Play', exact: true }).click();
      await expect.poll(async () => (await audio(page)).src).toContain('Second%20Wind.flac');
      await expect.poll(async () => (await audio(page)).time).toBeGreaterThan(1.6);
    } finally {
      server.process.kill('SIGTERM');
      rmSync(server.home, { recursive: true, force: true });
      rmSync(work, { recursive: true, force: true });
    }
  });

  test('an empty file says so, not that it is gone', async ({ page }) => {
    const work = mkdtempSync(join(tmpdir(), 'quorvel-empty-file-'));
    const album = join(work, 'music', 'Hollow', 'Nothing Inside');
    await writeTone(join(album, '02 Something.flac'), 'Something', 400, 5);
    writeFileSync(join(album, '01 Nothing.mp3'), '');
    const server = await startServer(join(work, 'music'));
    try {
      await openPlayer(page, server.url);
      await closePanel(page);
      await page.getByRole('button', { name: /^Nothing Inside by/ }).click();
      await page.getByRole('button', { name: 'Play album' }).click();
      await expect(notice(page)).toContainText('its file is empty');
    } finally {
      server.process.kill('SIGTERM');
      rmSync(server.home, { recursive: true, force: true });
      rmSync(work, { recursive: true, force: true });
    }
  });
});

test.describe('dropping files', () => {
  test('a dropped file plays as soon as it is stored, the files after it queued in order', async ({ page }) => {
    await openPlayer(page);
    const tone = Math.random() * 200;
    await dropFiles(page, [
      { name: 'First Drop.wav', bytes: wav(4, 300 + tone), type: 'audio/wav' },
      { name: 'Second Drop.wav', bytes: wav(2, 520 + tone), type: 'audio/wav' },
      { name: 'Third Drop.wav', bytes: wav(2, 740 + tone), type: 'audio/wav' },
    ]);
    await expect.poll(async () => (await audio(page)).src).toContain('/api/simulation/drop-media?id=');
    await expect.poll(async () => (await audio(page)).time).toBeGreaterThan(0.2);
    await page.getByRole('button', { name: 'Queue', exact: true }).first().click();
    const queue = page.getByRole('list', { name: 'Queue' }).getByRole('listitem');
    await expect(queue).toHaveCount(3);
    for (const [i, name] of ['First Drop', 'Second Drop', 'Third Drop'].entries()) await expect(queue.nth(i)).toContainText(name);
    await expect(queue.first()).toHaveAttribute('aria-current', 'true');
  });

  test('the rows of stored files leave the uploads list, refused ones stay; one placeholder cover everywhere', async ({ page }) => {
    // A tagged file: its album names the placeholder, in the list as in the bar.
    const folder = mkdtempSync(join(tmpdir(), 'quorvel-drop-'));
    const file = join(folder, 'tagged.flac');
    await writeTone(file, 'Placeholder Check', 600 + Math.random() * 200, 3, { album: 'Velvet Orbit' });
    const bytes = [...readFileSync(file)];
    rmSync(folder, { recursive: true, force: true });
    await openPlayer(page);
    await dropFiles(page, [
      { name: 'tagged.flac', bytes, type: 'audio/flac' },
      { name: 'notes.txt', bytes: [...Buffer.from('not audio')], type: 'text/plain' },
    ]);
    const uploads = page.getByRole('region', { name: 'Uploads' }).getByRole('listitem');
    await expect(uploads.filter({ hasText: 'Added' })).toHaveCount(1);
    await expect(uploads).toHaveCount(1);
    await expect(uploads.first()).toContainText('Refused');

    const drawn = (scope: ReturnType<typeof page.locator>) =>
      scope.locator('.placeholder').first().evaluate((el) => [el.querySelector('span')!.dataset.letters, getComputedStyle(el.parentElement!).getPropertyValue('--hue')]);
    const inList = await drawn(page.getByRole('list', { name: 'Dropped tracks' }).getByRole('listitem').first());
    const inBar = await drawn(page.getByRole('contentinfo', { name: 'Player' }).locator('.cover'));
    expect(inList[0]).toBe('VO');
    expect(inBar).toEqual(inList);
  });

  test('a file dropped again is known by its bytes and not uploaded a second time', async ({ page }) => {
    const tone = { name: 'Once Only.wav', bytes: wav(3, 900 + Math.random() * 200), type: 'audio/wav' };
    await openPlayer(page);
    await dropFiles(page, [tone]);
    await expect(page.getByText('Added', { exact: true })).toBeVisible();
    await page.evaluate(() => localStorage.clear());
    await page.reload();
    const uploads: string[] = [];
    page.on('request', (r) => r.method() === 'POST' && r.url().includes('/api/simulation/drop?') && uploads.push(r.url()));
    await dropFiles(page, [tone]);
    await expect(page.getByText('Dropped before', { exact: true })).toBeVisible();
    expect(uploads).toEqual([]);
    await expect.poll(async () => (await audio(page)).time).toBeGreaterThan(0.2);
  });

  test('Remove takes a dropped track off the list and deletes the stored file', async ({ page }) => {
    await openPlayer(page);
    await dropFiles(page, [{ name: 'Short Lived.wav', bytes: wav(2, 640 + Math.random() * 200), type: 'audio/wav' }]);
    const list = page.getByRole('list', { name: 'Dropped tracks' });
    await expect(list.getByRole('listitem')).toHaveCount(1);
    const url = await page.evaluate(() => document.querySelector('audio')?.src ?? '');
    expect(url).toContain('/api/simulation/drop-media?id=');
    expect((await page.request.head(url)).status()).toBe(200);
    await list.getByRole('button', { name: 'Remove Short Lived' }).click();
    await expect(page.getByText('Nothing dropped yet')).toBeVisible();
    expect((await page.request.head(url)).status()).toBe(404);
    await page.reload();
    await page.getByRole('button', { name: 'Dropped', exact: true }).click();
    await expect(page.getByText('Nothing dropped yet')).toBeVisible();
  });
});

test.describe('one track into the next', () => {
  test('the next track of an album is loaded only as it starts, at the end of the one before', async ({ page }) => {
    await openPlayer(page);
    await page.getByRole('button', { name: /^Joined Tone by/ }).click();
    await page.getByRole('button', { name: 'Play album' }).click();
    await expect.poll(async () => (await audio(page)).time).toBeGreaterThan(0.2);
    // While the first half plays, the second element does not hold the second half:
    // an element that sat loaded would be heard late on a sound server.
    const waiting = await page.evaluate(() => document.querySelector('audio:not([data-current])')?.getAttribute('src') ?? '');
    expect(decodeURIComponent(waiting)).not.toContain('02 Second Half.flac');
    await expect.poll(async () => decodeURIComponent((await audio(page)).src), { timeout: 15_000 }).toContain('02 Second Half.flac');
    await expect.poll(async () => (await audio(page)).time).toBeGreaterThan(0.2);
    await expect(page.getByRole('contentinfo', { name: 'Player' }).getByText('Second Half')).toBeVisible();
  });

  test('a track whose clock stands still while it should play is started again from where it stood, and says so', async ({ page }) => {
    const said: string[] = [];
    page.on('console', (message) => message.type() === 'warning' && said.push(message.text()));
    await openPlayer(page);
    await page.getByRole('button', { name: /^Joined Tone by/ }).click();
    await page.getByRole('button', { name: 'Play album' }).click();
    await expect.poll(async () => (await audio(page)).time).toBeGreaterThan(0.3);
    // Not paused, yet going nowhere: as an element the sound server never started.
    const stood = await page.evaluate(() => {
      const element = document.querySelector<HTMLAudioElement>('audio[data-current]')!;
      element.playbackRate = 0;
      return element.currentTime;
    });
    await expect.poll(() => said.find((line) => line.startsWith('Playback stood still')) ?? '', { timeout: 5_000 }).toMatch(/^Playback stood still for \d+ ms at \d+\.\d\d s; started again from there\.$/);
    // Loaded afresh at the place it stood, it plays on from there.
    await expect.poll(async () => (await audio(page)).time).toBeGreaterThan(stood + 0.3);
    expect((await audio(page)).src).toContain('First%20Half.flac#t=');
  });

  test('the built pages sound: what leaves their audio graph is not silence while a track plays', async ({ page }) => {
    // A meter on the graph's last node, which the pages announce once it runs.
    await page.addInitScript(() => {
      const w = window as unknown as { heardPeak: number };
      w.heardPeak = 0;
      window.addEventListener('quorvel:audio-out', (event) => {
        const { context, output } = (event as CustomEvent<{ context: AudioContext; output: AudioNode }>).detail;
        const meter = context.createAnalyser();
        meter.fftSize = 2048;
        output.connect(meter);
        const samples = new Float32Array(meter.fftSize);
        setInterval(() => {
          meter.getFloatTimeDomainData(samples);
          for (const v of samples) w.heardPeak = Math.max(w.heardPeak, Math.abs(v));
        }, 20);
      });
    });
    await openPlayer(page);
    await page.getByRole('button', { name: /^Joined Tone by/ }).click();
    await page.getByRole('button', { name: 'Play album' }).click();
    await expect.poll(async () => (await audio(page)).time).toBeGreaterThan(0.5);
    // The tone is at about a quarter of full scale, played at the remembered volume.
    await expect.poll(() => page.evaluate(() => (window as unknown as { heardPeak: number }).heardPeak), { timeout: 10_000 }).toBeGreaterThan(0.01);
  });
});
