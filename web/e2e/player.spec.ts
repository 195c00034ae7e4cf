import type { Page } from '@playwright/test';
import { allowConsole, expect, test } from './fixtures';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { audio, baseUrl, dropFiles, openPlayer, playsPast, wav } from './helpers';
import { startServer, writeTone, type Running } from './server';

/** Slow Tides' second track played a little and paused, at volume 0.3: a queue, a place and a setting to remember. */
async function pausedOnLongEcho(page: Page) {
  await openPlayer(page);
  await page.getByRole('button', { name: /^Slow Tides by/ }).click();
  await page.getByRole('button', { name: 'Play album' }).click();
  await page.keyboard.press('n');
  await playsPast(page, 1);
  await page.getByRole('slider', { name: 'Volume' }).fill('0.3');
  await page.getByRole('button', { name: 'Pause' }).click();
}

test.describe('library', () => {
  test('lists the albums with their covers and every track', async ({ page }) => {
    const requested: string[] = [];
    page.on('request', (r) => requested.push(r.url()));
    await openPlayer(page);
    const albums = page.getByRole('region', { name: 'Albums' });
    for (const name of ['Northern Lights', 'Signal Fires', 'Test Signals']) {
      await expect(albums.getByRole('button', { name: new RegExp(`^${name} by`) })).toBeVisible();
    }
    // A folder picture and an embedded picture both arrive as real images.
    for (const name of ['Northern Lights', 'Signal Fires']) {
      const image = albums.getByRole('button', { name: new RegExp(`^${name} by`) }).locator('img');
      await expect.poll(() => image.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBeGreaterThan(0);
    }
    await page.getByRole('button', { name: 'Tracks', exact: true }).click();
    const table = page.getByRole('table', { name: 'All tracks' });
    for (const title of ['Polar Dawn', 'Ice Field', 'Solar Wind', 'Spark', 'Flare', 'Ember', 'Ash', 'Low Hum', 'Top Song']) {
      await expect(table.getByRole('cell', { name: title, exact: true })).toBeVisible();
    }
    // The compressed copy of Ice Field is not listed twice.
    await expect(table.getByRole('cell', { name: 'Ice Field', exact: true })).toHaveCount(1);
    // The server offers no output devices, so there is no picker beyond the system default.
    await expect(page.getByRole('combobox', { name: 'Output' })).toHaveCount(0);
    // Nothing is fetched from anywhere but the player's own server.
    const origin = new URL(process.env.QUORVEL_URL!).origin;
    expect(requested.filter((url) => !url.startsWith(`${origin}/`) && !url.startsWith('data:'))).toEqual([]);
  });

  test('sorts the track table by a column and back', async ({ page }) => {
    await openPlayer(page);
    await page.getByRole('button', { name: 'Tracks', exact: true }).click();
    const titles = page.getByRole('table', { name: 'All tracks' }).getByRole('row').locator('.title');
    await page.getByRole('button', { name: 'Title' }).click();
    await expect(titles.first()).toHaveText('Ash');
    await page.getByRole('button', { name: 'Title' }).click();
    await expect(titles.first()).toHaveText('Top Song');
    await expect(page.getByRole('columnheader', { name: /Title/ })).toHaveAttribute('aria-sort', 'descending');
  });

  test('the search box filters titles, artists and albums as you type', async ({ page }) => {
    await openPlayer(page);
    const search = page.getByRole('searchbox', { name: 'Search the library' });
    await search.fill('ember');
    const table = page.getByRole('table', { name: 'Matching tracks' });
    // One row of column headers, then the matches.
    await expect(table.getByRole('row')).toHaveCount(2);
    await expect(table.getByRole('cell', { name: 'Ember', exact: true })).toBeVisible();
    await search.fill('copper');
    await expect(table.getByRole('row')).toHaveCount(5);
    await search.fill('no such thing at all');
    await expect(page.getByRole('heading', { name: 'No matches' })).toBeVisible();
  });

  test('a track list that cannot be had shows the error and a way to retry', async ({ page }) => {
    allowConsole(/Failed to load resource: net::ERR_FAILED/);
    let refuse = true;
    await page.route('**/api/simulation/tracks', (route) => (refuse ? route.abort() : route.fallback()));
    await page.goto(process.env.QUORVEL_URL!);
    await expect(page.getByRole('alert')).toContainText("The player's server cannot be reached.");
    refuse = false;
    await page.getByRole('button', { name: 'Try again' }).click();
    await expect(page.getByRole('heading', { name: 'Albums' })).toBeVisible();
  });

  test('an empty library speaks to the listener, and offers files to play now', async ({ page }) => {
    await page.goto(process.env.QUORVEL_EMPTY_URL ?? '');
    await expect(page.getByRole('heading', { name: 'Your library is empty' })).toBeVisible();
    const empty = page.getByTestId('library-empty');
    await expect(empty).toContainText('There is no music in your music folder yet.');
    await expect(empty).not.toContainText('QUORVEL_');
    await expect(empty).not.toContainText('~/');
    await expect(empty.getByRole('button', { name: 'Choose files…' })).toBeVisible();
    // Choosing the folder is the window's: a plain browser has no such button, nor settings.
    await expect(empty.getByRole('button', { name: 'Choose music folder…' })).toHaveCount(0);
    await expect(page.getByRole('button', { name: 'Settings' })).toHaveCount(0);
  });
});

test.describe('playback', () => {
  test('a click plays a track, seeking moves it, and the quality badge shows', async ({ page }) => {
    await openPlayer(page);
    await page.getByRole('button', { name: 'Tracks', exact: true }).click();
    await page.getByRole('button', { name: 'Play Long Tone' }).click();
    await playsPast(page, 0.3);
    expect((await audio(page)).src).toContain('/api/simulation/media?path=');
    await expect(page.getByTestId('quality')).toHaveText(/^FLAC · 16-bit · 44\.1 kHz · [\d,]+ kbps$/);
    await expect(page.getByTestId('quality-mark')).toHaveText('Lossless');
    await expect(page.getByRole('contentinfo', { name: 'Player' }).getByText('Long Tone')).toBeVisible();
    // Media keys see the same track.
    expect(await page.evaluate(() => navigator.mediaSession.metadata?.title)).toBe('Long Tone');

    const duration = (await audio(page)).duration;
    expect(duration).toBeCloseTo(30, 0);
    const target = 20;
    await page.getByRole('slider', { name: 'Seek' }).fill(String(target));
    await expect.poll(async () => (await audio(page)).time).toBeGreaterThanOrEqual(target);
    await playsPast(page, target + 0.2);
  });

  test('the audio graph rests while nothing plays: suspended after a pause and after the last track, running again on play', async ({ page }) => {
    await page.addInitScript(() => {
      window.addEventListener('quorvel:audio-out', (event) => {
        (window as unknown as { graph: AudioContext }).graph = (event as CustomEvent).detail.context;
      });
    });
    const graph = () => page.evaluate(() => (window as unknown as { graph?: AudioContext }).graph?.state ?? 'none');
    await openPlayer(page);
    await page.getByRole('button', { name: /^Slow Tides by/ }).click();
    await page.getByRole('button', { name: 'Play album' }).click();
    await playsPast(page, 0.3);
    await expect.poll(graph).toBe('running');
    await page.keyboard.press('Space');
    await expect.poll(graph, { timeout: 5_000 }).toBe('suspended');
    await page.keyboard.press('Space');
    await playsPast(page, 0.6);
    expect(await graph()).toBe('running');
    // The album's last track played to its end: the graph rests again.
    await page.getByRole('button', { name: 'Next track' }).click();
    await expect.poll(async () => (await audio(page)).src).toContain('Long%20Echo');
    await playsPast(page, 0.3);
    const duration = (await audio(page)).duration;
    await page.getByRole('slider', { name: 'Seek' }).fill(String(duration - 0.5));
    await expect.poll(async () => (await audio(page)).paused, { timeout: 10_000 }).toBe(true);
    await expect.poll(graph, { timeout: 5_000 }).toBe('suspended');
  });

  test('every start loops the element until it plays, so the engine buffers nothing on disk, and a track still ends into the next', async ({ page }) => {
    // WebKitGTK copies a playing file to a temporary file unless the element loops
    // when play() is called; the element must stop looping once it plays.
    await page.addInitScript(() => {
      const seen: boolean[] = [];
      (window as unknown as { loopedAtPlay: boolean[] }).loopedAtPlay = seen;
      const play = HTMLMediaElement.prototype.play;
      HTMLMediaElement.prototype.play = function (this: HTMLMediaElement) {
        seen.push(this.loop);
        return play.call(this);
      };
    });
    const looping = () => page.evaluate(() => [...document.querySelectorAll('audio')].map((a) => a.loop));
    await openPlayer(page);
    await page.getByRole('button', { name: /^Slow Tides by/ }).click();
    await page.getByRole('button', { name: 'Play album' }).click();
    await playsPast(page, 0.3);
    expect(await looping()).toEqual([false, false]);
    await page.keyboard.press('Space');
    await expect.poll(async () => (await audio(page)).paused).toBe(true);
    await page.keyboard.press('Space');
    await playsPast(page, 0.5);
    const duration = (await audio(page)).duration;
    await page.getByRole('slider', { name: 'Seek' }).fill(String(duration - 1));
    await expect.poll(async () => (await audio(page)).src, { timeout: 10_000 }).toContain('Long%20Echo');
    await playsPast(page, 0.3);
    expect(await looping()).toEqual([false, false]);
    const seen = await page.evaluate(() => (window as unknown as { loopedAtPlay: boolean[] }).loopedAtPlay);
    expect(seen.length).toBeGreaterThanOrEqual(3);
    expect(seen.every((looped) => looped)).toBe(true);
  });

  test('the queue takes an album, play-next, removals and next', async ({ page }) => {
    await openPlayer(page);
    await page.getByRole('button', { name: /^Northern Lights by/ }).click();
    await page.getByRole('region', { name: 'Album' }).getByRole('button', { name: 'Add to queue' }).click();
    await page.getByRole('button', { name: 'Queue', exact: true }).first().click();
    const queue = page.getByRole('list', { name: 'Queue' });
    await expect(queue.getByRole('listitem')).toHaveCount(3);
    await expect(queue.getByRole('listitem').first()).toHaveAttribute('aria-current', 'true');
    await page.getByRole('button', { name: 'Albums', exact: true }).click();
    await page.getByRole('button', { name: /^Signal Fires by/ }).click();
    await page.getByRole('region', { name: 'Album' }).getByRole('button', { name: 'Play next' }).click();
    await expect(queue.getByRole('listitem')).toHaveCount(7);
    await expect(queue.getByRole('listitem').nth(1)).toContainText('Spark');
    await expect(queue.getByRole('listitem').nth(5)).toContainText('Ice Field');
    await queue.getByRole('listitem').nth(1).getByRole('button', { name: 'Remove from queue' }).click();
    await expect(queue.getByRole('listitem').nth(1)).toContainText('Flare');
    await queue.getByRole('listitem').nth(1).getByRole('button', { name: 'Move down' }).click();
    await expect(queue.getByRole('listitem').nth(1)).toContainText('Ember');
    await page.getByRole('button', { name: 'Next track' }).click();
    await expect.poll(async () => (await audio(page)).src).toContain('Ember.ogg');
  });

  test('says plainly when a track cannot be played here', async ({ page }) => {
    await openPlayer(page);
    await page.getByRole('searchbox', { name: 'Search the library' }).fill('whistle');
    await page.getByRole('button', { name: 'Play High Whistle' }).click();
    await expect(page.getByRole('alert').filter({ hasText: "can't be played here" })).toBeVisible();
  });

  test('a remembered track whose file has gone says so instead of blaming the format', async ({ page }) => {
    allowConsole(/status of 404 .*Gone%2FAway\.flac/);
    await page.addInitScript(() => {
      const gone = { id: 'Gone/Away.flac', title: 'Away', artist: 'Nobody', album: '', albumArtist: '', year: '', cover: '',
        url: '/api/simulation/media?path=Gone%2FAway.flac', qualityUrl: '/api/simulation/quality?path=Gone%2FAway.flac' };
      localStorage.setItem('quorvel.queue', JSON.stringify({ tracks: [gone], current: 0 }));
    });
    await openPlayer(page);
    await expect(page.getByRole('contentinfo', { name: 'Player' }).getByText('Away')).toBeVisible();
    await page.getByRole('button', { name: 'Play', exact: true }).click();
    await expect(page.getByRole('alert').filter({ hasText: 'no longer in the library' })).toBeVisible();
  });

  test('an unplayable track reached by the one before ending is skipped with a word', async ({ page }) => {
    await openPlayer(page);
    await page.getByRole('button', { name: 'Tracks', exact: true }).click();
    // Title, descending: … Ice Field, High Whistle, Flare …
    await page.getByRole('button', { name: 'Title' }).click();
    await page.getByRole('button', { name: 'Title' }).click();
    await page.getByRole('button', { name: 'Play Ice Field' }).click();
    await expect(page.getByRole('status').filter({ hasText: 'Skipped “High Whistle”' })).toBeVisible();
    await expect.poll(async () => (await audio(page)).src).toMatch(/Flare\.m4a|Ember\.ogg|Ash\.opus/);
  });

  test('keyboard shortcuts: space, N, P, minus, arrows, slash, M, S, R and Q', async ({ page }) => {
    await openPlayer(page);
    await page.getByRole('button', { name: /^Slow Tides by/ }).click();
    await page.getByRole('button', { name: 'Play album' }).click();
    await playsPast(page, 0.2);
    await page.locator('body').click({ position: { x: 5, y: 400 } });

    await page.keyboard.press(' ');
    await expect.poll(async () => (await audio(page)).paused).toBe(true);
    await page.keyboard.press(' ');
    await expect.poll(async () => (await audio(page)).paused).toBe(false);

    await page.keyboard.press('n');
    await expect.poll(async () => (await audio(page)).src).toContain('Long%20Echo');
    await page.keyboard.press('p');
    await expect.poll(async () => (await audio(page)).src).toContain('Long%20Tone');

    const before = (await audio(page)).volume;
    await page.keyboard.press('-');
    await expect.poll(async () => (await audio(page)).volume).toBeLessThan(before);

    await playsPast(page, 0.2);
    const at = (await audio(page)).time;
    await page.keyboard.press('ArrowRight');
    await expect.poll(async () => (await audio(page)).time).toBeGreaterThan(at + 4);
    await page.keyboard.press('ArrowLeft');
    await expect.poll(async () => (await audio(page)).time).toBeLessThan(at + 4);

    await page.keyboard.press('?');
    await expect(page.getByRole('dialog', { name: 'Keyboard shortcuts' })).toBeVisible();
    await page.keyboard.press('Escape');
    await expect(page.getByRole('dialog')).toHaveCount(0);

    const bar = page.getByRole('contentinfo', { name: 'Player' });
    await page.keyboard.press('m');
    await expect(bar.getByRole('button', { name: 'Unmute' })).toBeVisible();
    await page.keyboard.press('m');
    await expect(bar.getByRole('button', { name: 'Mute' })).toBeVisible();
    await page.keyboard.press('s');
    await expect(bar.getByRole('button', { name: 'Shuffle' })).toHaveAttribute('aria-pressed', 'true');
    await page.keyboard.press('r');
    await expect(bar.getByRole('button', { name: 'Repeat: all' })).toBeVisible();
    await page.keyboard.press('q');
    await expect(page.getByRole('list', { name: 'Queue' })).toBeVisible();
    await page.keyboard.press('q');
    await expect(page.getByRole('list', { name: 'Queue' })).toHaveCount(0);

    await page.keyboard.press('/');
    await expect(page.getByRole('searchbox', { name: 'Search the library' })).toBeFocused();
  });

  test('the track table works from the keyboard alone', async ({ page }) => {
    await openPlayer(page);
    await page.getByRole('button', { name: 'Tracks', exact: true }).focus();
    await page.keyboard.press('Enter');
    const rows = page.getByRole('table', { name: 'All tracks' }).getByRole('row');
    await rows.nth(1).focus();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await expect(rows.nth(3)).toBeFocused();
    await page.keyboard.press('Enter');
    await expect.poll(async () => (await audio(page)).src).toContain('Track%20Three.flac');
    // Down to the long track (rows 4 to 7 are Copper Kites), which lasts long enough to pause.
    for (let i = 0; i < 5; i++) await page.keyboard.press('ArrowDown');
    await expect(rows.nth(8)).toContainText('Long Tone');
    await page.keyboard.press('Enter');
    await playsPast(page, 0.3);
    // Space on a row pauses rather than scrolling the page.
    await page.keyboard.press(' ');
    await expect.poll(async () => (await audio(page)).paused).toBe(true);
  });

  test('an album opens and plays from the keyboard, the focus following into it', async ({ page }) => {
    await openPlayer(page);
    await page.getByRole('button', { name: /^Slow Tides by/ }).focus();
    await page.keyboard.press('Enter');
    await page.keyboard.press('Tab');
    await expect(page.getByRole('button', { name: 'Back', exact: true })).toBeFocused();
    await page.keyboard.press('Tab');
    await expect(page.getByRole('button', { name: 'Play album' })).toBeFocused();
    await page.keyboard.press('Enter');
    await playsPast(page, 0.2);
  });

  test('remembers volume and queue across a reload', async ({ page }) => {
    await pausedOnLongEcho(page);
    const position = (await audio(page)).time;
    await page.reload();
    await expect(page.getByRole('contentinfo', { name: 'Player' }).getByText('Long Echo')).toBeVisible();
    expect((await audio(page)).volume).toBeCloseTo(0.3, 2);
    // The place in the track comes back too, once the file's length is known.
    await expect.poll(async () => (await audio(page)).time).toBeCloseTo(position, 0);
  });
});

test('a remembered value of the wrong form is left out alone: the pages open with the rest as it was', async ({ page }) => {
  await pausedOnLongEcho(page);
  const good = await page.evaluate(() => {
    const all: Record<string, string> = {};
    for (let i = 0; i < localStorage.length; i++) all[localStorage.key(i)!] = localStorage.getItem(localStorage.key(i)!)!;
    delete all['quorvel.view'];
    return all;
  });
  const queue = JSON.parse(good['quorvel.queue']) as { tracks: unknown[]; current: number };
  // The track the player shows (the place in the queue falls back to its first), and the volume.
  const cases: { wrong: Record<string, unknown>; track: string | null; volume: number }[] = [
    { wrong: { settings: { ...JSON.parse(good['quorvel.settings']), muted: 'no', repeat: 3 } }, track: 'Long Echo', volume: 0.3 },
    { wrong: { settings: null }, track: 'Long Echo', volume: 0.8 },
    { wrong: { queue: { tracks: 'all' } }, track: null, volume: 0.3 },
    { wrong: { queue: { tracks: [7, null, ...queue.tracks], current: 'first' }, queueCurrent: 'x', position: 'late' }, track: 'Long Tone', volume: 0.3 },
    { wrong: { dropped: { a: 1 }, wholeLibrary: 'yes', view: 7, playlists: 'Mine' }, track: 'Long Echo', volume: 0.3 },
    { wrong: { dropped: [5, { id: 1 }], playlists: [7, { id: 'p', name: 3, tracks: {} }], view: null }, track: 'Long Echo', volume: 0.3 },
  ];
  for (const { wrong, track, volume } of cases) {
    await page.evaluate(
      ({ good, wrong }) => {
        localStorage.clear();
        for (const [key, value] of Object.entries(good)) localStorage.setItem(key, value);
        for (const [key, value] of Object.entries(wrong)) localStorage.setItem(`quorvel.${key}`, JSON.stringify(value));
      },
      { good, wrong },
    );
    // The bare address: the view comes from what was remembered.
    await page.goto(baseUrl());
    const said = JSON.stringify(wrong);
    await expect(page.getByRole('heading', { name: 'Albums' }), said).toBeVisible();
    const bar = page.getByRole('contentinfo', { name: 'Player' });
    if (track) await expect(bar.getByText(track, { exact: true }), said).toBeVisible();
    else await expect(bar.getByText(/^Long (Echo|Tone)$/), said).toHaveCount(0);
    expect((await audio(page)).volume, said).toBeCloseTo(volume, 2);
  }
});

test.describe('drops and research', () => {
  test('a dropped file uploads, appears in Dropped and plays; other files are refused', async ({ page }) => {
    allowConsole(/status of 415 .*notes\.txt/);
    await openPlayer(page);
    await dropFiles(page, [
      { name: 'Dropped Tone.wav', bytes: wav(3, 440 + Math.random() * 200), type: 'audio/wav' },
      { name: 'notes.txt', bytes: [...Buffer.from('not music')], type: 'text/plain' },
    ]);
    await expect(page.getByRole('heading', { name: 'Dropped', exact: true })).toBeVisible();
    await expect(page.getByText('Only audio files can be dropped.')).toBeVisible();
    const dropped = page.getByRole('list', { name: 'Dropped tracks' });
    await expect(dropped.getByRole('listitem')).toHaveCount(1);
    await dropped.getByRole('button', { name: /^Play Dropped Tone(?! next$)/ }).click();
    await playsPast(page, 0.3);
    expect((await audio(page)).src).toContain('/api/simulation/drop-media?id=');
    // Stored drops outlive the page, and so does the list of them.
    await page.reload();
    await page.getByRole('button', { name: /^Dropped/ }).click();
    await expect(page.getByRole('list', { name: 'Dropped tracks' }).getByRole('listitem')).toHaveCount(1);
  });

  test('a file dropped before, from a profile that forgot it, is offered again and plays', async ({ page }) => {
    const tone = { name: 'Second Time.wav', bytes: wav(3, 700 + Math.random() * 200), type: 'audio/wav' };
    allowConsole(/status of 500 .*drop\?name=Second%20Time\.wav/);
    await openPlayer(page);
    await dropFiles(page, [tone]);
    await expect(page.getByText('Added', { exact: true })).toBeVisible();
    await page.evaluate(() => localStorage.clear());
    await page.reload();
    await dropFiles(page, [tone]);
    await expect(page.getByText('Dropped before', { exact: true })).toBeVisible();
    await page.getByRole('list', { name: 'Dropped tracks' }).getByRole('button', { name: /^Play Second Time(?! next$)/ }).click();
    await playsPast(page, 0.3);
  });

  test('a dropped Apple Lossless file is said to be unplayable here, not silently skipped', async ({ page }) => {
    const file = test.info().outputPath('alac.m4a');
    const tone = `sine=frequency=${300 + Math.floor(Math.random() * 500)}:duration=2`;
    expect(spawnSync('ffmpeg', ['-nostdin', '-v', 'error', '-f', 'lavfi', '-i', tone, '-c:a', 'alac', file]).status).toBe(0);
    await openPlayer(page);
    await dropFiles(page, [{ name: 'Apple Lossless.m4a', bytes: [...readFileSync(file)] }]);
    await page.getByRole('list', { name: 'Dropped tracks' }).getByRole('button', { name: /^Play Apple Lossless(?! next$)/ }).click();
    await expect(page.getByRole('alert').filter({ hasText: "can't be played here" })).toContainText('Apple Lossless');
  });

  test('now playing links the album and the act, and shows no research when there is none', async ({ page }) => {
    await openPlayer(page);
    await page.getByRole('button', { name: 'Tracks', exact: true }).click();
    await page.getByRole('button', { name: 'Play Spark' }).click();
    // Research is part of Now playing, no longer a tab of its own.
    await expect(page.getByRole('tab')).toHaveText(['Now playing', 'Queue']);
    const more = page.getByRole('region', { name: 'More about this track' });
    await expect(more.getByRole('listitem')).toHaveCount(2);
    await expect(page.getByText('Discovery is not part of this build.')).toHaveCount(0);
    await more.getByRole('button', { name: 'Everything by Copper Kites' }).click();
    await expect(page.getByRole('heading', { name: 'Copper Kites', level: 1 })).toBeVisible();
    await more.getByRole('button', { name: 'The album Signal Fires' }).click();
    await expect(page.getByRole('region', { name: 'Album' }).getByRole('heading', { name: 'Signal Fires' })).toBeVisible();
  });
});

test.describe('a long MP3', () => {
  let work = '';
  let player: Running | undefined;

  test.beforeAll(async () => {
    work = mkdtempSync(join(tmpdir(), 'quorvel-long-mp3-'));
    await writeTone(join(work, 'music', 'Drone Act', 'Hours', '01 Ten Minutes.mp3'), 'Ten Minutes', 220, 600, {
      artist: 'Drone Act',
      album: 'Hours',
    });
    player = await startServer(join(work, 'music'));
  });

  test.afterAll(() => {
    player?.process.kill('SIGTERM');
    if (player) rmSync(player.home, { recursive: true, force: true });
    rmSync(work, { recursive: true, force: true });
  });

  test('the loading ring goes once time moves after a seek, though no playing or canplay comes again', async ({ page }) => {
    // As WebKitGTK does with a long MP3: after a seek the element waits, then plays on
    // without reporting 'playing' or 'canplay' again. The pages' own listeners never see
    // those events once a seek has begun; the ring's appearances after the seek are counted.
    await page.addInitScript(() => {
      const seen = { seeks: 0, rings: 0 };
      (window as unknown as { ring: typeof seen }).ring = seen;
      window.addEventListener('seeking', (event) => {
        seen.seeks++;
        queueMicrotask(() => event.target!.dispatchEvent(new Event('waiting')));
      }, true);
      for (const type of ['playing', 'canplay', 'canplaythrough'])
        window.addEventListener(type, (event) => seen.seeks > 0 && event.stopImmediatePropagation(), true);
      new MutationObserver(() => {
        if (seen.seeks > 0 && document.querySelector('button.play.waiting')) seen.rings++;
      }).observe(document, { subtree: true, attributes: true, attributeFilter: ['class'] });
    });
    await openPlayer(page, player!.url);
    await page.getByRole('button', { name: /^Hours by Drone Act$/ }).click();
    await page.getByRole('button', { name: 'Play album' }).click();
    await playsPast(page, 0.3);
    const play = page.getByRole('contentinfo', { name: 'Player' }).getByRole('button', { name: 'Pause' });
    await expect(play).not.toHaveClass(/waiting/);

    const target = 480;
    await page.getByRole('slider', { name: 'Seek' }).fill(String(target));
    await playsPast(page, target + 1);
    await expect(play).not.toHaveClass(/waiting/);
    const ring = await page.evaluate(() => (window as unknown as { ring: { seeks: number; rings: number } }).ring);
    expect(ring.seeks).toBeGreaterThan(0);
    expect(ring.rings).toBeGreaterThan(0);
  });
});
