#!/usr/bin/env node
// How long the player pages take to show the library once the track list has
// arrived, for a library of 1,500 tracks (target: 200 ms); then, with the tracks'
// details in (discs, numbers, genres, durations, first-seen dates), how long a
// switch between views and a search keystroke take until painted (targets:
// 100 ms and 50 ms). Serves the built pages, a fake track list and its details
// from a small local server and drives the system Chromium. Last, with a whole
// library of 6,000 queued, the queue panel: opening it (target: 50 ms) and a Next
// with it open (target: 16 ms), each from the click until painted. With the list it
// also scrolls the album grid and the track table, a step a frame, and reports the
// longest frame.
//
//   node bench/web_render.mjs [DIST_DIR] [--runs N] [--tracks N] [--queue N]
import { createRequire } from 'node:module';
import { createServer } from 'node:http';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { systemChromium, wavBytes } from '../web/e2e/common.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(join(root, 'web', 'package.json'));
const { chromium } = require('playwright-core');

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at < 0 ? fallback : Number(args.splice(at, 2)[1]);
};
const runs = option('--runs', 15);
const trackCount = option('--tracks', 1500);
const queueCount = option('--queue', 6000);
const dist = resolve(args[0] ?? process.env.QUORVEL_DIST ?? join(root, 'build', 'share', 'quorvel', 'app', 'dist'));
if (!existsSync(join(dist, 'base.html'))) {
  console.error(`No built pages in ${dist}; run make web first.`);
  process.exit(1);
}

function fakeTracks(count) {
  const tracks = [];
  for (let i = 0; i < count; i++) {
    const act = `Artist ${String(Math.floor(i / 30)).padStart(2, '0')}`;
    const album = `Album ${Math.floor(i / 10)}`;
    const id = `${act}/${album}/${String((i % 10) + 1).padStart(2, '0')} Song number ${i}.flac`;
    const path = encodeURIComponent(id);
    tracks.push({
      id, title: `Song number ${i}`, artist: act, album, albumArtist: '', year: String(1970 + (i % 50)), cover: '',
      url: `/api/simulation/media?path=${path}`, qualityUrl: `/api/simulation/quality?path=${path}`,
      source: 'local-simulation', sourceUrl: null,
    });
  }
  return JSON.stringify({ source: 'local-simulation', count: tracks.length, tracks });
}

const GENRES = ['Ambient', 'Blues', 'Classical', 'Electronic', 'Folk', 'Jazz', 'Pop', 'Rock'];
function fakeDetails(count) {
  const tracks = {};
  for (let i = 0; i < count; i++) {
    const act = `Artist ${String(Math.floor(i / 30)).padStart(2, '0')}`;
    const album = `Album ${Math.floor(i / 10)}`;
    const id = `${act}/${album}/${String((i % 10) + 1).padStart(2, '0')} Song number ${i}.flac`;
    // Two discs of five per album, numbered against the file names' order.
    tracks[id] = {
      trackNumber: 5 - (i % 5), trackTotal: 5, discNumber: 1 + Math.floor((i % 10) / 5), discTotal: 2,
      genre: GENRES[Math.floor(i / 10) % GENRES.length], trackGain: -6.5, trackPeak: 0.9, albumGain: -7, albumPeak: 0.95,
      duration: 120 + (i % 240), firstSeen: new Date(Date.UTC(2026, 0, 1) + (i % 365) * 86400000).toISOString().replace(/\.\d+Z$/, 'Z'),
    };
  }
  return JSON.stringify({ count, durationsPending: 0, tracks });
}

let catalogue = fakeTracks(trackCount);
let details = fakeDetails(trackCount);

// A second of silence for every track, so that no queued track is passed over as unplayable.
const silence = wavBytes(1, 0);
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };
const server = createServer((req, res) => {
  const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
  const json = (status, body) => {
    res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8' });
    res.end(body);
  };
  // As the player's server does: the list with its tag, not sent again while the
  // pages hold it, and the wait for a change held (the folder never changes here).
  const tag = `"${catalogue.length}-${trackCount}"`;
  if (path === '/api/simulation/tracks') {
    if (req.headers['if-none-match'] === tag) {
      res.writeHead(304, { ETag: tag });
      return res.end();
    }
    res.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8', ETag: tag });
    return res.end(catalogue);
  }
  if (path === '/api/simulation/tracks/changes') {
    const held = setTimeout(() => json(200, JSON.stringify({ etag: tag.replace(/"/g, '') })), 25000);
    return req.on('close', () => clearTimeout(held));
  }
  if (path === '/api/library/details') return json(200, details);
  if (path === '/api/audio/outputs') return json(200, '{"outputs":[]}');
  if (path === '/api/simulation/media') {
    res.writeHead(200, { 'Content-Type': 'audio/wav', 'Content-Length': silence.length });
    return res.end(silence);
  }
  if (path.startsWith('/api/')) return json(404, '{"error":"Not here."}');
  const file = normalize(join(dist, path));
  if (!file.startsWith(dist) || !existsSync(file) || !statSync(file).isFile()) {
    res.writeHead(404);
    return res.end();
  }
  res.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
  res.end(readFileSync(file));
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const base = `http://127.0.0.1:${server.address().port}`;

const browser = await chromium.launch({ executablePath: systemChromium() });
const rendered = [];
const painted = [];
const table = [];
const switches = {};
const keystrokes = [];
const scrolled = {};
/** From the click on a button named so (in the side bar, or anywhere) until the view's mark is painted. */
const switchTo = (page, name, mark) =>
  page.evaluate(
    ([name, mark]) =>
      new Promise((done) => {
        const buttons = [...document.querySelectorAll('nav button'), ...document.querySelectorAll('button')];
        const target = buttons.find((b) => b.textContent.trim() === name || b.getAttribute('aria-label') === name);
        const start = performance.now();
        target.click();
        const wait = () =>
          document.querySelector(mark) ? requestAnimationFrame(() => setTimeout(() => done(performance.now() - start))) : requestAnimationFrame(wait);
        wait();
      }),
    [name, mark],
  );
// The first round warms the browser's caches and compilers and is not counted.
for (let run = -1; run < runs; run++) {
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await page.goto(`${base}/base.html`);
  await page.waitForFunction(() => performance.getEntriesByName('quorvel:library-painted').length > 0);
  const [r, p] = await page.evaluate(() => {
    const at = (name) => performance.getEntriesByName(name)[0].startTime;
    const arrived = at('quorvel:tracks-arrived');
    return [at('quorvel:library-rendered') - arrived, at('quorvel:library-painted') - arrived];
  });
  // Switching to the full track table, from the click until its rows are painted.
  const t = await page.evaluate(
      () =>
        new Promise((done) => {
          const start = performance.now();
          [...document.querySelectorAll('nav button')].find((b) => b.textContent.trim() === 'Tracks').click();
          const wait = () =>
            document.querySelector('[role="table"] [aria-rowindex="2"]')
              ? requestAnimationFrame(() => setTimeout(() => done(performance.now() - start)))
              : requestAnimationFrame(wait);
          wait();
        }),
  );
  // With the details in: the switches between views, each until painted.
  await page.waitForFunction(() => document.querySelector('[role="table"]')?.textContent.includes(':'));
  const views = [
    ['Genres', 'Genres', '[aria-label="Genres"] button'],
    ['Recently added', 'Recently added', '[aria-label="Recently added tracks"] [aria-rowindex="2"]'],
    ['Albums', 'Albums', '[role="region"][aria-label="Albums"] button'],
    ['an album', 'Album 2 by Artist 00', '[aria-label="Album"]'],
    ['Tracks again', 'Tracks', '[role="table"][aria-label="All tracks"] [aria-rowindex="2"]'],
  ];
  const times = [];
  for (const [label, name, mark] of views) {
    // Nothing of the view before may stand for the next one's mark.
    await page.waitForTimeout(50);
    times.push([label, await switchTo(page, name, mark)]);
  }
  // A search keystroke, from the character typed until the narrowed list is painted.
  const typed = [];
  for (const text of ['S', 'So', 'Son', 'Song number 12', 'Song number 123']) {
    await page.waitForTimeout(30);
    typed.push(
      await page.evaluate(
        (text) =>
          new Promise((done) => {
            const input = document.querySelector('input[type="search"]');
            const start = performance.now();
            input.value = text;
            input.dispatchEvent(new Event('input', { bubbles: true }));
            requestAnimationFrame(() => setTimeout(() => done(performance.now() - start)));
          }),
        text,
      ),
    );
  }
  // Scrolling the album grid and the track table as a wheel does, a step each frame:
  // the longest frame.
  const longest = {};
  for (const view of ['Albums', 'Tracks']) {
    longest[view] = await page.evaluate(async (view) => {
      const input = document.querySelector('input[type="search"]');
      input.value = '';
      input.dispatchEvent(new Event('input', { bubbles: true }));
      [...document.querySelectorAll('nav button')].find((b) => b.textContent.trim() === view).click();
      const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
      for (let i = 0; i < 3; i++) await frame();
      const scroller = document.querySelector('[data-view-scroller]');
      let last = await frame();
      let worst = 0;
      for (let i = 0; i < 120; i++) {
        scroller.scrollTop += 160;
        const now = await frame();
        worst = Math.max(worst, now - last);
        last = now;
      }
      return worst;
    }, view);
  }
  await page.close();
  if (run < 0) continue;
  for (const [label, time] of times) (switches[label] ??= []).push(time);
  for (const [view, time] of Object.entries(longest)) (scrolled[view] ??= []).push(time);
  keystrokes.push(...typed);
  rendered.push(r);
  painted.push(p);
  table.push(t);
}

// The queue: the whole library queued (as the pages remember it), the panel opened
// from the bar, the first track started, then Next pressed five times with it open,
// each until painted.
catalogue = fakeTracks(queueCount);
details = fakeDetails(queueCount);
const queued = JSON.parse(catalogue).tracks;
const opened = { work: [], painted: [] };
const nexts = { work: [], painted: [] };
// Two times per press: its work (the handler, the pages' update after it and the
// layout it forces), and until painted, which also waits for the next frame (up to
// one at 60 Hz, whatever the work).
const press = (page, button, mark) =>
  page.evaluate(
    async ([button, mark]) => {
      const start = performance.now();
      document.querySelector(button).click();
      for (let i = 0; i < 3; i++) await Promise.resolve();
      void document.body.offsetHeight;
      const work = performance.now() - start;
      if (!document.querySelector(mark)) throw new Error(`nothing matches ${mark} after the press`);
      return new Promise((done) => requestAnimationFrame(() => setTimeout(() => done([work, performance.now() - start]))));
    },
    [button, mark],
  );
for (let run = -1; run < runs; run++) {
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await page.addInitScript((tracks) => localStorage.setItem('quorvel.queue', JSON.stringify({ tracks, current: 0 })), queued);
  await page.goto(`${base}/base.html#/albums`);
  await page.waitForFunction(() => performance.getEntriesByName('quorvel:library-painted').length > 0);
  // A wide window starts with Now playing open; it is closed, to be opened on the queue.
  await page.evaluate(() => document.querySelector('button[aria-label="Close panel"]')?.click());
  await page.waitForFunction(() => !document.querySelector('aside'));
  const open = await press(page, 'footer button[aria-label="Queue"]', '[role="list"][aria-label="Queue"] [role="listitem"]');
  // Playing already: the first play's own start (the audio graph) is not a Next's.
  await page.evaluate(() => document.querySelector('footer button[aria-label="Play"]').click());
  await page.waitForFunction(() => document.querySelector('footer button[aria-label="Pause"]'));
  const steps = [];
  for (let step = 2; step <= 6; step++) {
    await page.waitForTimeout(30);
    steps.push(await press(page, 'footer button[aria-label="Next track"]', `[role="listitem"][aria-current="true"][aria-posinset="${step}"]`));
  }
  await page.close();
  if (run < 0) continue;
  opened.work.push(open[0]);
  opened.painted.push(open[1]);
  for (const [work, painted] of steps) {
    nexts.work.push(work);
    nexts.painted.push(painted);
  }
}
await browser.close();
server.close();

const stats = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  return `min ${sorted[0].toFixed(1)} ms, median ${sorted[Math.floor(sorted.length / 2)].toFixed(1)} ms, max ${sorted.at(-1).toFixed(1)} ms`;
};
console.log(`library of ${trackCount} tracks, ${runs} runs (target: painted within 200 ms)`);
console.log(`  album view in the DOM after the list arrived: ${stats(rendered)}`);
console.log(`  album view painted after the list arrived:    ${stats(painted)}`);
console.log(`  track table painted after choosing Tracks:    ${stats(table)}`);
for (const [label, times] of Object.entries(switches)) console.log(`  switch to ${label.padEnd(15)} painted:       ${stats(times)}`);
console.log(`  search keystroke to painted:                 ${stats(keystrokes)}`);
for (const [view, times] of Object.entries(scrolled)) console.log(`  longest frame scrolling ${view.padEnd(8)} (120 frames): ${stats(times)}`);
console.log(`queue of ${queueCount} tracks, ${runs} runs (targets: open within 50 ms, Next within 16 ms)`);
console.log(`  opening the queue, its work:                  ${stats(opened.work)}`);
console.log(`  opening the queue, until painted:             ${stats(opened.painted)}`);
console.log(`  Next with the queue open, its work:           ${stats(nexts.work)}`);
console.log(`  Next with the queue open, until painted:      ${stats(nexts.painted)}`);
process.exit(Math.max(...painted) > 200 || Math.max(...opened.painted) > 50 || Math.max(...nexts.work) > 16 ? 1 : 0);
