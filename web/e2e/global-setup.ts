import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { addLongAlbum, makeLibrary, startServer } from './server';

/**
 * One server on the fixture library and one on an empty folder, shared by all tests.
 * QUORVEL_URL points the tests at a server already running instead (page work).
 */
export default async function globalSetup() {
  if (process.env.QUORVEL_URL) return;
  const work = mkdtempSync(join(tmpdir(), 'quorvel-e2e-'));
  const library = join(work, 'library');
  const empty = join(work, 'empty');
  mkdirSync(empty);
  await makeLibrary(library);
  await makeLibrary(library, '--gapless');
  await addLongAlbum(library);
  const main = await startServer(library);
  const bare = await startServer(empty);
  process.env.QUORVEL_URL = main.url;
  process.env.QUORVEL_EMPTY_URL = bare.url;
  return async () => {
    for (const server of [main, bare]) {
      server.process.kill('SIGTERM');
      rmSync(server.home, { recursive: true, force: true });
    }
    rmSync(work, { recursive: true, force: true });
  };
}
