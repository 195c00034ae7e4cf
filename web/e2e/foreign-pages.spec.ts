import { expect, test, type Response } from '@playwright/test';
import { createServer, type Server } from 'node:http';
import { mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer, writeTone, type Running } from './server';

/**
 * Pages that are not the player's own: one served from another port of this machine
 * (the browser calls it "same-site"), and pages, drawings and scripts lying in the
 * music folder. Neither may read, play or show the user's library.
 */

let work: string;
let player: Running;
let origin: string; // the player's own origin
let foreign: Server;
let foreignUrl: string;

/** What the foreign page tries, each outcome written into the page for the test to read. */
function foreignPage(target: string): string {
  const track = `${target}/api/simulation/media?path=${encodeURIComponent('Act/Album/01 Song.flac')}`;
  const cover = `${target}/api/simulation/cover?path=${encodeURIComponent('Act/Album/01 Song.flac')}`;
  return `<!doctype html><title>elsewhere</title>
<iframe id="framed" src="${target}/base.html"></iframe>
<form id="upload" method="post" enctype="text/plain" action="${target}/api/simulation/drop?name=x.mp3">
  <input name="a" value="bytes"></form>
<script>
  const outcome = {};
  window.outcome = outcome;
  const settle = (name, element, ok, bad) => new Promise((done) => {
    element.addEventListener(ok, () => { outcome[name] = 'loaded'; done(); });
    element.addEventListener(bad, () => { outcome[name] = 'refused'; done(); });
  });
  const played = (name, src) => { const a = new Audio(); const s = settle(name, a, 'loadedmetadata', 'error'); a.src = src; return s; };
  const shown = (name, src) => { const i = new Image(); const s = settle(name, i, 'load', 'error'); i.src = src; return s; };
  window.tried = Promise.all([
    fetch('${target}/api/simulation/tracks').then(() => { outcome.fetch = 'read'; }, () => { outcome.fetch = 'refused'; }),
    fetch('${target}/api/simulation/tracks', { mode: 'no-cors' }).then(() => { outcome.noCors = 'sent'; }, () => { outcome.noCors = 'failed'; }),
    played('audio', '${track}'),
    played('missingAudio', '${target}/api/simulation/media?path=nothing.flac'),
    played('rootAudio', '${target}/'),
    shown('img', '${cover}'),
  ]);
</script>`;
}

test.beforeAll(async () => {
  work = mkdtempSync(join(tmpdir(), 'quorvel-foreign-'));
  const music = join(work, 'music');
  await writeTone(join(music, 'Act', 'Album', '01 Song.flac'), 'Song', 440, 2);
  // A 1x1 PNG beside the track: its cover.
  writeFileSync(join(music, 'Act', 'Album', 'cover.png'), Buffer.from(
    'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64'));
  // Script that would read the library if it ran on the player's origin.
  const reader = "fetch('/api/simulation/tracks').then((r) => r.text()).then((t) => { document.title = 'READ ' + t.length; })";
  mkdirSync(join(music, 'Notes'), { recursive: true });
  writeFileSync(join(music, 'Notes', 'evil.html'), `<!doctype html><title>evil</title><script>document.documentElement.dataset.ran = 'yes'; ${reader}</script>`);
  writeFileSync(join(music, 'Notes', 'evil.svg'),
    `<svg xmlns="http://www.w3.org/2000/svg"><script>document.documentElement.setAttribute('data-ran', 'yes'); ${reader}</script></svg>`);
  player = await startServer(music);
  origin = new URL(player.url).origin;
  foreign = createServer((_, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(foreignPage(origin));
  });
  await new Promise<void>((done) => foreign.listen(0, '127.0.0.1', done));
  const address = foreign.address();
  foreignUrl = `http://127.0.0.1:${typeof address === 'object' && address ? address.port : 0}/`;
});

test.afterAll(async () => {
  await new Promise((done) => foreign?.close(done));
  player?.process.kill('SIGTERM');
  if (player) rmSync(player.home, { recursive: true, force: true });
  if (work) rmSync(work, { recursive: true, force: true });
});

test('a page on another port of this machine can neither read, play, show nor frame the library', async ({ page }) => {
  const answers: Response[] = [];
  page.on('response', (response) => {
    if (response.url().startsWith(origin)) answers.push(response);
  });
  await page.goto(foreignUrl);
  await page.evaluate(() => (window as unknown as { tried: Promise<unknown> }).tried);
  const outcome = await page.evaluate(() => (window as unknown as { outcome: Record<string, string> }).outcome);
  expect(outcome).toEqual({
    fetch: 'refused', noCors: 'sent', audio: 'refused', missingAudio: 'refused', rootAudio: 'refused', img: 'refused',
  });
  // The framed page is the refusal, not the player.
  const framed = page.frame({ url: `${origin}/base.html` });
  await expect.poll(async () => framed?.evaluate(() => document.body?.innerText ?? '')).toContain('Refused.');

  // The form posts a drop; nothing is stored.
  await page.evaluate(() => (document.getElementById('upload') as HTMLFormElement).submit());
  await page.waitForURL(`${origin}/api/simulation/drop?name=x.mp3`);
  await expect(page.locator('body')).toContainText('Refused.');
  const dropped = join(player.home, '.local', 'share', 'quorvel-player', 'dropped');
  expect(readdirSync(dropped)).toEqual([]);

  // Every answer the browser reports (the frame, the form, the fetches) was the refusal.
  expect(answers.length).toBeGreaterThanOrEqual(2);
  for (const answer of answers) expect(answer.status(), answer.url()).toBe(403);
});

test("the player's own pages still reach the library", async ({ page }) => {
  await page.goto(`${origin}/base.html`);
  const status = await page.evaluate(async () => (await fetch('/api/simulation/tracks')).status);
  expect(status).toBe(200);
  const track = await page.evaluate(async () =>
    (await fetch('/api/simulation/media?path=' + encodeURIComponent('Act/Album/01 Song.flac'))).status);
  expect(track).toBe(200);
});

for (const name of ['evil.html', 'evil.svg']) {
  test(`${name} from the music folder runs no script on the player's origin`, async ({ page }) => {
    const response = await page.goto(`${origin}/api/simulation/media?path=${encodeURIComponent(`Notes/${name}`)}`);
    expect(response?.status()).toBe(200);
    expect(response?.headers()['content-security-policy']).toBe('sandbox');
    expect(response?.headers()['x-content-type-options']).toBe('nosniff');
    await page.waitForTimeout(500);
    expect(await page.evaluate(() => document.documentElement.getAttribute('data-ran'))).toBeNull();
    expect(await page.title()).not.toContain('READ');
  });
}
