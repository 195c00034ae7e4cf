import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';

const root = resolve(import.meta.dirname, '..', '..');
export const exe = process.env.QUORVEL_EXE ?? join(root, 'build', 'bin', 'quorvel');
export const dist = process.env.QUORVEL_DIST ?? join(root, 'build', 'share', 'quorvel', 'app', 'dist');

export interface Running {
  url: string;
  process: ChildProcess;
  home: string;
}

/**
 * Starts the real executable headless on a music folder and waits for its address line;
 * `limits` is what QUORVEL_LIMITS says to it, if anything.
 */
export function startServer(music: string, limits?: string): Promise<Running> {
  if (!existsSync(exe)) throw new Error(`The player executable is missing: ${exe}`);
  if (!existsSync(join(dist, 'base.html'))) throw new Error(`The built pages are missing: ${dist}`);
  const home = mkdtempSync(join(tmpdir(), 'quorvel-e2e-home-'));
  const child = spawn(exe, ['--headless'], {
    // The player's own folders all under the scratch home.
    env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, '.local', 'share'), QUORVEL_DIST_DIR: dist, QUORVEL_SIMULATION_DIR: music,
      ...(limits ? { QUORVEL_LIMITS: limits } : {}) },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr!.on('data', (d) => (stderr += d));
  return new Promise((resolvePromise, reject) => {
    const timer = setTimeout(() => reject(new Error(`No address from ${exe} within 20 s. ${stderr}`)), 20_000);
    createInterface({ input: child.stdout! }).once('line', (line) => {
      clearTimeout(timer);
      resolvePromise({ url: line.trim(), process: child, home });
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`${exe} exited with ${code} before serving. ${stderr}`));
    });
  });
}

/**
 * A library made by the fixture maker with the real ffmpeg: the test fixture, or
 * another of its kinds (`--gapless`, `--layouts`, `--count N`).
 */
export function makeLibrary(out: string, ...kind: string[]): Promise<void> {
  return new Promise((resolvePromise, reject) => {
    const child = spawn(join(root, 'scripts', 'make-library'), [...kind, out], { stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr!.on('data', (d) => (stderr += d));
    child.once('exit', (code) => (code === 0 ? resolvePromise() : reject(new Error(`make-library failed: ${stderr}`))));
  });
}

/**
 * The fixture's tracks last a second or two, too short to seek in or to still be
 * playing when a busy machine gets round to the next step; the tests add a
 * tagged album of two half-minute tones beside them.
 */
export async function addLongAlbum(library: string): Promise<void> {
  const folder = join(library, 'Long Player', 'Slow Tides');
  mkdirSync(folder, { recursive: true });
  const tones: [string, number][] = [['01 Long Tone', 330], ['02 Long Echo', 440]];
  const tags = { artist: 'Long Player', album: 'Slow Tides', date: '2020' };
  await Promise.all(tones.map(([name, frequency]) => writeTone(join(folder, `${name}.flac`), name.slice(3), frequency, 30, tags)));
}

/** A sine tone (FLAC, or whatever the file's name ends in) with a title (and any other tags), its folder made when missing. */
export function writeTone(file: string, title: string, frequency: number, seconds: number, tags: Record<string, string> = {}): Promise<void> {
  mkdirSync(dirname(file), { recursive: true });
  const metadata = Object.entries({ title, ...tags }).flatMap(([key, value]) => ['-metadata', `${key}=${value}`]);
  const args = ['-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i', `sine=frequency=${frequency}:duration=${seconds}:sample_rate=44100`,
    // The MP3 encoder takes no interleaved 16-bit samples; it picks its own.
    '-ac', '2', ...(file.endsWith('.mp3') ? [] : ['-sample_fmt', 's16']), ...metadata, file];
  return new Promise((resolvePromise, reject) => {
    const child = spawn('ffmpeg', args, { stdio: 'ignore' });
    child.once('error', reject);
    child.once('exit', (code) => (code === 0 ? resolvePromise() : reject(new Error(`ffmpeg exited with ${code}`))));
  });
}
