#!/usr/bin/env node
// The player as a listener hears it, in the system Chromium and in the player's own
// window (on a private Xvfb display, software rendering):
//   - the silence where one track of an album runs into the next (one tone cut in two
//     FLAC files), as heard at the end of the pages' own audio graph (both), from a
//     copy of each element's sound (captureStream, Chromium) and from the two
//     elements' clocks ("currentTime bookkeeping");
//   - from Space to sound when the remembered track resumes after a relaunch;
//   - the CPU the window takes while a track plays with its list on screen, against
//     the same with the album grid on screen;
//   - the volume and muting as heard through the graph (--only volume);
//   - what a listener hears on a sound server (--only sound): the window plays to a
//     private sound server (tests/support/sound-server) whose null sink's monitor is
//     recorded with parec; the silence at each join of a 20-track album of 6 s tones,
//     and from Space to the sound that goes on (a blip before a silence is not it) on
//     resuming after a relaunch and a 30 s wait and after a 3 min pause (--sound-runs
//     of each resume). It is done on each of --servers
//     (PulseAudio and PipeWire with its pulse server, by turns in the same run);
//     --only sound-resume leaves the album out.
// Every other window run plays to the first of those servers, as on a desktop.
//
//   node bench/player_audio.mjs EXE DIST [--runs N] [--only gap,resume,cpu,volume,sound,sound-resume]
//       [--servers pulseaudio,pipewire] [--sound-runs N] [--no-window]
import { createRequire } from 'node:module';
import { createServer } from 'node:http';
import { spawn, spawnSync } from 'node:child_process';
import { cpSync, existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '..');
const require = createRequire(join(root, 'web', 'package.json'));
const { chromium } = require('playwright-core');

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at < 0 ? fallback : args.splice(at, 2)[1];
};
const runs = Number(option('--runs', 5));
const only = option('--only', 'gap,resume,cpu,sound').split(',');
const servers = option('--servers', 'pulseaudio,pipewire').split(',');
const soundRuns = Number(option('--sound-runs', 1));
const serverNames = { pulseaudio: 'PulseAudio', pipewire: 'PipeWire' };
if (servers.some((kind) => !serverNames[kind])) {
  console.error('--servers names pulseaudio, pipewire or both');
  process.exit(2);
}
const noWindow = args.includes('--no-window') ? args.splice(args.indexOf('--no-window'), 1) && true : false;
const [exe, builtPages] = args.map((a) => resolve(a));
if (!exe || !existsSync(exe) || !existsSync(join(builtPages ?? '', 'base.html'))) {
  console.error('usage: player_audio.mjs EXE DIST [--runs N] [--only gap,resume,cpu] [--no-window]');
  process.exit(2);
}

const work = mkdtempSync(join(tmpdir(), 'quorvel-audio-bench-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));

// The library: the joined tone, and one four-minute track to resume in and to play.
const music = join(work, 'music');
spawnSync(join(root, 'scripts', 'make-library'), ['--gapless', music], { stdio: 'ignore' });
spawnSync('ffmpeg', ['-nostdin', '-v', 'error', '-f', 'lavfi', '-i', 'sine=frequency=330:duration=240:sample_rate=44100',
  '-ac', '2', '-sample_fmt', 's16', '-metadata', 'title=Long Middle', '-metadata', 'artist=Bench', '-metadata', 'album=Long',
  join(music, 'Long Middle.flac')], { stdio: 'ignore' });

// The reports of the probe page come here.
let task = { name: 'none' };
let answer = null;
const listener = createServer((req, res) => {
  let body = '';
  req.on('data', (d) => (body += d));
  req.on('end', () => {
    res.writeHead(200, { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'application/json' });
    if (req.url === '/task') return res.end(JSON.stringify(task));
    res.end('{}');
    if (req.url === '/done') answer?.(JSON.parse(body));
  });
});
await new Promise((ok) => listener.listen(0, '127.0.0.1', ok));
const probeAddress = `http://127.0.0.1:${listener.address().port}`;

// The built pages with the probe added.
const pages = join(work, 'dist');
cpSync(builtPages, pages, { recursive: true });
cpSync(join(here, 'bench-probe.js'), join(pages, 'bench-probe.js'));
const base = readFileSync(join(pages, 'base.html'), 'utf8');
writeFileSync(join(pages, 'base.html'), base.replace('</head>', `<script defer src="./bench-probe.js?listener=${encodeURIComponent(probeAddress)}"></script></head>`));

function run(name, options, launch) {
  task = { name, ...options };
  return new Promise((resolveRun, reject) => {
    const timer = setTimeout(() => reject(new Error(`${name}: no report within 60 s`)), 60000);
    answer = (data) => {
      clearTimeout(timer);
      answer = null;
      data.error ? reject(new Error(`${name}: ${data.error}`)) : resolveRun(data);
    };
    launch().catch(reject);
  });
}

// ---- Chromium, against the headless server ----
function headless(home) {
  const child = spawn(exe, ['--headless'], { env: { ...process.env, HOME: home, QUORVEL_DIST_DIR: pages, QUORVEL_SIMULATION_DIR: music }, stdio: ['ignore', 'pipe', 'ignore'] });
  return new Promise((ok) => createInterface({ input: child.stdout }).once('line', (url) => ok({ child, url: url.trim() })));
}

async function inChromium(name, options, profile, shared) {
  const server = shared ?? (await headless(mkdtempSync(join(work, 'home-'))));
  const context = await chromium.launchPersistentContext(profile ?? mkdtempSync(join(work, 'profile-')), {
    executablePath: '/usr/bin/chromium', headless: true, viewport: { width: 1280, height: 800 },
    args: ['--autoplay-policy=no-user-gesture-required'],
  });
  try {
    return await run(name, options, async () => {
      const page = context.pages()[0] ?? (await context.newPage());
      await page.goto(server.url);
    });
  } finally {
    await context.close();
    if (!shared) server.child.kill('SIGTERM');
  }
}

// ---- the player's window, on its own Xvfb display ----
function freeDisplay() {
  for (let n = 140; n < 400; n++) if (!existsSync(`/tmp/.X11-unix/X${n}`) && !existsSync(`/tmp/.X${n}-lock`)) return n;
  throw new Error('no free display');
}

let display = null;
function startDisplay() {
  const n = freeDisplay();
  const child = spawn('Xvfb', [`:${n}`, '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
  display = { name: `:${n}`, child };
  return new Promise((ok) => setTimeout(ok, 800));
}

/** The CPU time (s) of a process and all below it, from /proc. */
function cpuOfTree(pid) {
  const parents = new Map();
  const times = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const fields = readFileSync(`/proc/${entry}/stat`, 'utf8').split(') ')[1].split(' ');
      parents.set(Number(entry), Number(fields[1]));
      times.set(Number(entry), (Number(fields[11]) + Number(fields[12])) / 100);
    } catch {
      /* gone meanwhile */
    }
  }
  let total = 0;
  for (const [p] of times) {
    for (let at = p; at > 1; at = parents.get(at) ?? 0) {
      if (at === pid) {
        total += times.get(p);
        break;
      }
    }
  }
  return total;
}

// ---- the private sound server every window run plays to ----
const soundDir = join(work, 'sound-server');
const soundScript = join(root, 'tests', 'support', 'sound-server');
let soundServer = null;
/** Starts the private sound server of `kind` (pulseaudio or pipewire), ending any before it. */
function startSoundServer(kind) {
  if (soundServer) spawnSync(soundScript, ['stop', soundDir]);
  const started = spawnSync(soundScript, ['start', soundDir], { encoding: 'utf8', env: { ...process.env, QUORVEL_SOUND_SERVER: kind } });
  if (started.status !== 0) throw new Error(`the sound server (${kind}) did not start: ${started.stderr}`);
  soundServer = `unix:${join(soundDir, 'native')}`;
}
const soundEnv = () => (soundServer ? { PULSE_SERVER: soundServer } : {});

async function inWindow(name, options, home, measure) {
  const child = spawn(exe, [], {
    env: { ...process.env, ...soundEnv(), HOME: home, DISPLAY: display.name, QUORVEL_DIST_DIR: pages, QUORVEL_SIMULATION_DIR: music, WAYLAND_DISPLAY: '', DBUS_SESSION_BUS_ADDRESS: '', XDG_STATE_HOME: join(home, 'state') },
    stdio: 'ignore',
  });
  try {
    const result = await run(name, options, async () => {});
    if (measure) Object.assign(result, await measure(child.pid));
    return result;
  } finally {
    child.kill('SIGTERM');
    await new Promise((ok) => child.once('exit', ok));
  }
}

const cpuFor = (seconds) => async (pid) => {
  const before = cpuOfTree(pid);
  await new Promise((ok) => setTimeout(ok, seconds * 1000));
  return { cpuPercent: ((cpuOfTree(pid) - before) / seconds) * 100 };
};

// ---- heard on the sound server ----
const RATE = 48000;
const QUIET = 33; // about -60 dBFS, far under the tones

/** A null sink of its own on the sound server, its monitor recorded (left channel). */
function record(sink) {
  const pactl = (...a) => spawnSync('pactl', a, { env: { ...process.env, PULSE_SERVER: soundServer }, encoding: 'utf8' });
  const module = pactl('load-module', 'module-null-sink', `sink_name=${sink}`, 'rate=48000', 'channels=2').stdout.trim();
  const parec = spawn('parec', ['-d', `${sink}.monitor`, '--raw', '--format=s16le', '--rate=48000', '--channels=2', '--latency-msec=10'], {
    env: { ...process.env, PULSE_SERVER: soundServer },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const chunks = [];
  let bytes = 0;
  parec.stdout.on('data', (d) => {
    chunks.push(d);
    bytes += d.length;
  });
  return {
    /** Samples heard so far. */
    now: () => Math.floor(bytes / 4),
    stop() {
      parec.kill('SIGTERM');
      pactl('unload-module', module);
      const all = Buffer.concat(chunks);
      const left = new Int16Array(Math.floor(all.length / 4));
      for (let i = 0; i < left.length; i++) left[i] = all.readInt16LE(i * 4);
      return left;
    },
  };
}

const isLoud = (v) => Math.abs(v) > QUIET;
function firstLoud(samples, from = 0) {
  for (let i = from; i < samples.length; i++) if (isLoud(samples[i])) return i;
  return -1;
}
/**
 * The first sound at or after `from` that goes on: no quiet longer than 2 ms in its
 * first half second (a blip of the track's opening before a silence is not the resume).
 */
function steadySound(samples, from) {
  for (let start = firstLoud(samples, from); start >= 0; ) {
    let quiet = 0;
    let broke = -1;
    for (let i = start; i < Math.min(samples.length, start + RATE / 2); i++) {
      quiet = isLoud(samples[i]) ? 0 : quiet + 1;
      if (quiet > RATE / 500) {
        broke = i;
        break;
      }
    }
    if (broke < 0) return start;
    start = firstLoud(samples, broke);
  }
  return -1;
}
/** The quiet runs between the first sound and the last: [start sample, length]. */
function silences(samples) {
  const first = firstLoud(samples);
  if (first < 0) return [];
  let last = samples.length - 1;
  while (last > first && !isLoud(samples[last])) last--;
  const runs = [];
  let start = -1;
  for (let i = first; i <= last; i++) {
    if (!isLoud(samples[i])) {
      if (start < 0) start = i;
    } else if (start >= 0) {
      if (i - start > 2) runs.push([start, i - start]);
      start = -1;
    }
  }
  return runs;
}

function xdotool(...a) {
  return spawnSync('xdotool', a, { env: { ...process.env, DISPLAY: display.name }, encoding: 'utf8' });
}
const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

/** The window of a launch, the real pages on the sound server, playing to `sink`. */
async function listeningWindow(home, sink) {
  const child = spawn(exe, [], {
    env: { ...process.env, PULSE_SERVER: soundServer, PULSE_SINK: sink, HOME: home, DISPLAY: display.name, QUORVEL_DIST_DIR: builtPages, QUORVEL_SIMULATION_DIR: music, WAYLAND_DISPLAY: '', DBUS_SESSION_BUS_ADDRESS: '', XDG_STATE_HOME: join(home, 'state') },
    stdio: 'ignore',
  });
  let window = '';
  for (let i = 0; i < 300 && !window; i++) {
    await sleep(100);
    window = xdotool('search', '--onlyvisible', '--pid', String(child.pid)).stdout.trim().split('\n')[0] ?? '';
  }
  await sleep(2000); // the pages load and read the library
  return {
    press: () => xdotool('windowfocus', '--sync', window, 'key', 'space'),
    async close() {
      child.kill('SIGTERM');
      await new Promise((ok) => child.once('exit', ok));
    },
  };
}

function tone(file, frequency, seconds, title, number) {
  spawnSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i', `sine=frequency=${frequency}:duration=${seconds}:sample_rate=48000`,
    '-ac', '2', '-metadata', `title=${title}`, '-metadata', 'artist=Bench', '-metadata', 'album=Heard', '-metadata', `track=${number}`, join(music, file)], { stdio: 'ignore' });
  return { id: file, title, artist: 'Bench', album: 'Heard', albumArtist: '', year: '', cover: '', qualityUrl: '',
    url: `/api/simulation/media?path=${encodeURIComponent(file)}` };
}

/** What the pages remember at launch: these tracks queued, the first at `position`. */
function remembered(home, tracks, position) {
  const folder = join(home, 'state', 'quorvel-player');
  spawnSync('mkdir', ['-p', folder]);
  writeFileSync(join(folder, 'pages.json'), JSON.stringify({
    queue: { tracks, current: 0 }, position, settings: { volume: 1, muted: false, shuffle: false, repeat: 'off' },
  }));
}

let sinks = 0;
/** The 20-track album of 6 s tones: the longest silence around each join. */
async function heardAlbum() {
  spawnSync('mkdir', ['-p', join(music, 'Heard')]);
  const tracks = Array.from({ length: 20 }, (_, i) => tone(`Heard/${String(i + 1).padStart(2, '0')} Tone.flac`, i % 2 ? 660 : 440, 6, `Tone ${i + 1}`, i + 1));
  const home = mkdtempSync(join(work, 'home-'));
  remembered(home, tracks, 0);
  const sink = `bench_album_${sinks++}`;
  const recording = record(sink);
  const window = await listeningWindow(home, sink);
  window.press();
  await sleep(20 * 6000 + 4000);
  const samples = recording.stop();
  await window.close();
  const first = firstLoud(samples);
  let last = samples.length - 1;
  while (last > first && !isLoud(samples[last])) last--;
  // The joins are where the tone changes (440 and 660 Hz by turns), read from zero
  // crossings in 10 ms windows; the silence at a join is the quiet within 50 ms of it.
  const window10 = RATE / 100;
  const changes = [];
  let was = 0;
  let candidate = { kind: 0, at: 0, windows: 0 };
  for (let at = first; at + window10 <= last; at += window10) {
    let crossings = 0;
    let loud = false;
    for (let i = at + 1; i < at + window10; i++) {
      if (samples[i - 1] < 0 !== samples[i] < 0) crossings++;
      loud ||= isLoud(samples[i]);
    }
    if (!loud) continue;
    const kind = crossings * 50 < 550 ? 440 : 660;
    // A window across the join, or half quiet, reads wrong: a tone counts once it holds 30 ms.
    if (kind !== candidate.kind) candidate = { kind, at, windows: 0 };
    if (++candidate.windows === 3 && kind !== was) {
      if (was) changes.push(candidate.at);
      was = kind;
    }
  }
  const runs = silences(samples);
  const near = (start) => changes.some((at) => Math.abs(start - at) < RATE / 20);
  const joins = changes.map((at) => runs.filter(([start]) => Math.abs(start - at) < RATE / 20).reduce((most, [, length]) => Math.max(most, (length / RATE) * 1000), 0));
  const elsewhere = runs.filter(([start, length]) => !near(start) && length > RATE / 1000);
  const heardSeconds = (last - first) / RATE;
  return { joins, stalls: elsewhere.map(([start, length]) => [(start - first) / RATE, (length / RATE) * 1000]), heardSeconds };
}

/** From Space to sound, ms: after a relaunch and a wait, or after a pause of `pauseMs`. */
async function heardResume({ waitMs = 0, pauseMs = 0 }) {
  spawnSync('mkdir', ['-p', join(music, 'Heard')]);
  const track = tone('Heard/Long Tone.flac', 550, 400, 'Long Tone', 1);
  const home = mkdtempSync(join(work, 'home-'));
  remembered(home, [track], 20);
  const sink = `bench_resume_${sinks++}`;
  const recording = record(sink);
  const window = await listeningWindow(home, sink);
  if (pauseMs > 0) {
    window.press();
    await sleep(5000);
    window.press();
    await sleep(pauseMs);
  } else await sleep(waitMs);
  const pressedAt = recording.now();
  window.press();
  await sleep(3000);
  const samples = recording.stop();
  await window.close();
  const first = firstLoud(samples, pressedAt);
  const sound = steadySound(samples, pressedAt);
  const after = silences(samples.subarray(sound >= 0 ? sound : 0));
  return {
    soundMs: sound < 0 ? null : ((sound - pressedAt) / RATE) * 1000,
    firstMs: first < 0 ? null : ((first - pressedAt) / RATE) * 1000,
    longestAfterMs: after.reduce((m, [, l]) => Math.max(m, (l / RATE) * 1000), 0),
  };
}

// ---- the figures ----
const figures = {};
const triple = (list) => {
  const sorted = list.filter((v) => v !== null && Number.isFinite(v)).sort((a, b) => a - b);
  return sorted.length ? [sorted[0], sorted[Math.floor(sorted.length / 2)], sorted.at(-1)] : null;
};
const spread = (list) => {
  const sorted = list.filter((v) => v !== null && Number.isFinite(v)).sort((a, b) => a - b);
  if (sorted.length === 0) return 'not measured';
  return `${sorted[0].toFixed(2)} / ${sorted[Math.floor(sorted.length / 2)].toFixed(2)} / ${sorted.at(-1).toFixed(2)}`;
};
const say = (line, key, list) => {
  if (key) figures[key] = triple(list);
  console.log(line);
};

try {
  if (!noWindow) {
    await startDisplay();
    startSoundServer(servers[0]);
  }
  if ((only.includes('sound') || only.includes('sound-resume')) && !noWindow) {
    for (const kind of servers) {
      startSoundServer(kind);
      const on = `window on ${serverNames[kind]}`;
      // The figures' keys: soundJoin, soundResumeRelaunch, soundResumePause on PulseAudio,
      // the same with "PipeWire" after them on PipeWire.
      const key = (name) => (kind === 'pulseaudio' ? name : `${name}PipeWire`);
      console.log(`${on}: load average ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')} (15 cores)`);
      if (only.includes('sound')) {
        const album = await heardAlbum();
        console.log(`${on}, silence at each of the ${album.joins.length} joins found (19 expected) of 20 tracks of 6 s (sink monitor), ms: ${album.joins.map((v) => v.toFixed(2)).join(' ')}`);
        say(`${on}, silence at a join, min / median / max ms: ${spread(album.joins)} (target ≤ 5)`, key('soundJoin'), album.joins);
        console.log(`${on}, silences away from the joins (stalls; at s, ms): ${JSON.stringify(album.stalls)}; heard ${album.heardSeconds.toFixed(2)} s of 120`);
      }
      const resumes = async (what, options) => {
        const heard = [];
        for (let i = 0; i < soundRuns; i++) {
          const one = await heardResume(options);
          heard.push(one.soundMs);
          console.log(`${on}, Space to sound resuming ${what}, run ${i + 1}: ${one.soundMs?.toFixed(1) ?? 'never'} ms (first sound of all ${one.firstMs?.toFixed(1) ?? 'never'} ms; longest silence after ${one.longestAfterMs.toFixed(1)} ms)`);
        }
        return heard;
      };
      const relaunch = await resumes('after a relaunch and a 30 s wait', { waitMs: 30000 });
      say(`${on}, Space to sound resuming after a relaunch and a 30 s wait, min / median / max ms: ${spread(relaunch)} (target ≤ 150)`, key('soundResumeRelaunch'), relaunch);
      const paused = await resumes('after a 3 min pause', { pauseMs: 180000 });
      say(`${on}, Space to sound resuming after a 3 min pause, min / median / max ms: ${spread(paused)} (target ≤ 150)`, key('soundResumePause'), paused);
    }
    if (servers[0] !== servers.at(-1)) startSoundServer(servers[0]);
  }
  if (only.includes('gap')) {
    // What the listener hears from the pages' own audio graph (silence, and clicks as
    // the step ratio), a copy of each element's sound, and the elements' clocks.
    const gapRuns = async (where, start) => {
      const heard = [];
      const steps = [];
      const captured = [];
      const kept = [];
      for (let i = 0; i < runs; i++) {
        const k = await start();
        heard.push(k.heard?.silenceMs ?? null);
        steps.push(k.heard?.stepRatio ?? null);
        captured.push(k.capturedMs);
        kept.push(k.bookkeepingMs);
        if (process.env.BENCH_VERBOSE) console.log(`  ${where} run ${i + 1}: heard ${k.heard?.silenceMs?.toFixed(2)} ms (step ×${k.heard?.stepRatio?.toFixed(2)}), copies ${k.capturedMs?.toFixed(2)} ms, clocks ${k.bookkeepingMs?.toFixed(2)} ms`);
      }
      const key = where === 'Chromium' ? 'joinChromium' : 'joinWindow';
      say(`${where}, silence heard at the join (the pages' audio graph), ms: ${spread(heard)}`, key, heard);
      say(`${where}, largest sample step at the join against the tone's own (1 = no click): ${spread(steps)}`, `${key}Step`, steps);
      say(`${where}, silence between the elements' own sound (captureStream copies; < 0: overlap), ms: ${spread(captured)}`, `${key}Copies`, captured);
      say(`${where}, silence at the join (currentTime bookkeeping), ms: ${spread(kept)}`, `${key}Clocks`, kept);
    };
    await gapRuns('Chromium', () => inChromium('gap', { record: 'capture' }));
    if (!noWindow) await gapRuns('window', () => inWindow('gap', { record: 'capture' }, mkdtempSync(join(work, 'home-'))));
  }
  if (only.includes('volume')) {
    console.log(`Chromium, peak heard at volume 0.8, 0.25 and muted (the graph's output): ${JSON.stringify(await inChromium('volume', {}))}`);
    if (!noWindow) console.log(`window, peak heard at volume 0.8, 0.25 and muted (the graph's output): ${JSON.stringify(await inWindow('volume', {}, mkdtempSync(join(work, 'home-'))))}`);
  }
  if (only.includes('resume')) {
    const chromiumTimes = [];
    // The browser is started again on the same profile; the server stays, so the
    // page's origin (and what it remembers) is the same.
    for (let i = 0; i < runs; i++) {
      const profile = mkdtempSync(join(work, 'profile-'));
      const server = await headless(mkdtempSync(join(work, 'home-')));
      await inChromium('remember', {}, profile, server);
      chromiumTimes.push((await inChromium('resume', {}, profile, server)).soundMs);
      server.child.kill('SIGTERM');
    }
    say(`Chromium, Space to sound on resuming at 2:30 after a relaunch, ms: ${spread(chromiumTimes)}`, 'resumeChromium', chromiumTimes);
    if (!noWindow) {
      const windowTimes = [];
      for (let i = 0; i < runs; i++) {
        const home = mkdtempSync(join(work, 'home-'));
        await inWindow('remember', {}, home);
        windowTimes.push((await inWindow('resume', {}, home)).soundMs);
      }
      say(`window, Space to sound on resuming at 2:30 after a relaunch, ms: ${spread(windowTimes)}`, 'resumeWindow', windowTimes);
    }
  }
  if (only.includes('cpu') && !noWindow) {
    const list = [];
    const grid = [];
    for (let i = 0; i < runs; i++) {
      list.push((await inWindow('play', { view: 'tracks' }, mkdtempSync(join(work, 'home-')), cpuFor(10))).cpuPercent);
      grid.push((await inWindow('play', { view: 'albums' }, mkdtempSync(join(work, 'home-')), cpuFor(10))).cpuPercent);
    }
    const median = (l) => [...l].sort((a, b) => a - b)[Math.floor(l.length / 2)];
    say(`window, CPU while playing with the track list on screen, %: ${spread(list)}`, 'cpuList', list);
    say(`window, CPU while playing with the album grid on screen, %: ${spread(grid)}`, 'cpuGrid', grid);
    say(`window, list / grid (medians): ${(median(list) / median(grid)).toFixed(2)} × (target ≤ 2 ×)`);
  }
  // One line for bench/run_bench.py: min, median and max of every figure.
  console.log(`FIGURES ${JSON.stringify(figures)}`);
} finally {
  if (soundServer) spawnSync(soundScript, ['stop', soundDir]);
  display?.child.kill('SIGTERM');
  listener.close();
}
