#!/usr/bin/env node
// How long the player pages take to show the library once the track list has
// arrived, for a library of 1,500 tracks (target: 200 ms). Serves the built pages
// and a fake track list from a small local server and drives the system Chromium.
//
//   node bench/web_render.mjs [DIST_DIR] [--runs N] [--tracks N]
import { createRequire } from 'node:module';
import { createServer } from 'node:http';
import { accessSync, constants, existsSync, readFileSync, statSync } from 'node:fs';
import { delimiter, dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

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

const catalogue = fakeTracks(trackCount);
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };
const server = createServer((req, res) => {
  const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
  const json = (status, body) => {
    res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8' });
    res.end(body);
  };
  if (path === '/api/simulation/tracks') return json(200, catalogue);
  if (path === '/api/audio/outputs') return json(200, '{"outputs":[]}');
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

function systemChromium() {
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
      try {
        accessSync(join(dir, name), constants.X_OK);
        return join(dir, name);
      } catch {}
    }
  }
  return undefined;
}

const browser = await chromium.launch({ executablePath: systemChromium() });
const rendered = [];
const painted = [];
const table = [];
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
  await page.close();
  if (run < 0) continue;
  rendered.push(r);
  painted.push(p);
  table.push(t);
}
await browser.close();
server.close();

const stats = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  return `median ${sorted[Math.floor(sorted.length / 2)].toFixed(1)} ms, max ${sorted.at(-1).toFixed(1)} ms`;
};
console.log(`library of ${trackCount} tracks, ${runs} runs (target: painted within 200 ms)`);
console.log(`  album view in the DOM after the list arrived: ${stats(rendered)}`);
console.log(`  album view painted after the list arrived:    ${stats(painted)}`);
console.log(`  track table painted after choosing Tracks:    ${stats(table)}`);
process.exit(Math.max(...painted) > 200 ? 1 : 0);
