import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { addLongAlbum, makeLibrary, startServer } from './server';

/**
 * Servers shared by all tests: on the fixture library, on an empty folder, on a
 * Genre/Act/Album library (QUORVEL_LAYOUTS_URL) and on 1,600 files, more than the
 * walk takes (QUORVEL_LARGE_URL). QUORVEL_URL points the tests at a server already
 * running instead (page work); the tests that need the others are then skipped.
 */
export default async function globalSetup() {
  if (process.env.QUORVEL_URL) return;
  const work = mkdtempSync(join(tmpdir(), 'quorvel-e2e-'));
  const library = join(work, 'library');
  const empty = join(work, 'empty');
  const layouts = join(work, 'layouts');
  const large = join(work, 'large');
  mkdirSync(empty);
  await Promise.all([
    makeLibrary(library).then(() => makeLibrary(library, '--gapless')).then(() => addLongAlbum(library)),
    makeLibrary(layouts, '--layouts'),
    makeLibrary(large, '--count', '1600'),
  ]);
  const servers = await Promise.all([library, empty, layouts, large].map((music) => startServer(music)));
  const [main, bare, grouped, big] = servers;
  process.env.QUORVEL_URL = main.url;
  process.env.QUORVEL_EMPTY_URL = bare.url;
  process.env.QUORVEL_LAYOUTS_URL = grouped.url;
  process.env.QUORVEL_LARGE_URL = big.url;
  // Reading 1,500 files takes a while on a small machine. It is done here, once, while
  // no test competes for the cores: a page asking meanwhile would start a second read.
  await fetch(new URL('/api/simulation/tracks', big.url)).then((r) => r.arrayBuffer());
  return async () => {
    for (const server of servers) {
      server.process.kill('SIGTERM');
      rmSync(server.home, { recursive: true, force: true });
    }
    rmSync(work, { recursive: true, force: true });
  };
}
