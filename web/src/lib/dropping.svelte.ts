/**
 * Files dropped on the pages or on the window: each stored by the server (or found
 * there already), listed in the Dropped view and handed to the player in the drop's order.
 */
import type { Track } from './types';
import { dropId, isStored, storedTrack, uploadDrop } from './api';
import { AUDIO_EXTENSIONS, extensionOf } from './formats';
import { app, go, notify, rememberDropped, type Upload } from './app.svelte';
import { playTracks, queueLast } from './player.svelte';
import type { DroppedFile } from './drop';

let uploadKey = 1;
const PARALLEL_UPLOADS = 2;
/** How long the row of a file that went in stays in the uploads list after its drop. */
const FINISHED_ROWS_STAY_MS = 4000;

type Stored = { track: Track; before: boolean } | { refused: string };

/**
 * Stores one dropped file. Its id is worked out here from its bytes as the server
 * does, so a file the server already holds is taken as it is instead of sent again.
 */
async function store(file: File, path: string | null, onProgress: (fraction: number) => void): Promise<Stored> {
  const id = AUDIO_EXTENSIONS.includes(extensionOf(file.name)) ? await dropId(file, file.name).catch(() => null) : null;
  const before = async () => (id !== null && (await isStored(id)) ? { track: storedTrack(id, file.name), before: true } : null);
  const known = await before();
  if (known) return known;
  const result = await uploadDrop(file, file.name, path, onProgress);
  if (result.ok) return { track: result.track, before: false };
  // Another drop of the same bytes may have been stored in the meantime.
  return (result.status === 500 && (await before())) || { refused: result.message };
}

/**
 * What a drop does, wherever it comes from: the Dropped view shows each file as it is
 * stored; the first file of the drop plays as soon as it is stored and the rest follow
 * it in the queue, in the drop's order.
 */
export async function takeDrop(files: DroppedFile[]) {
  if (files.length === 0) return;
  if (app.view.name !== 'dropped') go({ name: 'dropped' });
  // The rows of an earlier drop that went in are in the list below by now.
  app.uploads = app.uploads.filter((u) => u.state !== 'done');
  const jobs = files.map((f, order) => {
    const upload: Upload = { key: uploadKey++, name: f.file.name, path: f.path, progress: 0, state: 'waiting', message: '' };
    app.uploads.push(upload);
    return { ...f, key: upload.key, order };
  });
  const find = (key: number) => app.uploads.find((u) => u.key === key)!;
  const outcomes: (Track | null | undefined)[] = files.map(() => undefined);
  let handedOn = 0;
  let started = false;
  // Files finish out of order (two go at once); they reach the player in order.
  const handOn = () => {
    for (; handedOn < outcomes.length && outcomes[handedOn] !== undefined; handedOn++) {
      const track = outcomes[handedOn];
      if (!track) continue;
      if (started) queueLast([track]);
      else playTracks([track], 0);
      started = true;
    }
  };
  let added = 0;
  let refused = 0;
  const queue = [...jobs];
  const work = async () => {
    for (let job = queue.shift(); job; job = queue.shift()) {
      const key = job.key;
      find(key).state = 'sending';
      const result = await store(job.file, job.path, (p) => (find(key).progress = p));
      const upload = find(key);
      if ('track' in result) {
        // A file dropped before keeps the names the server gave it then.
        const track = app.dropped.find((t) => t.id === result.track.id) ?? result.track;
        upload.state = 'done';
        upload.progress = 1;
        upload.message = result.before ? 'Dropped before' : '';
        app.dropped = [track, ...app.dropped.filter((t) => t.id !== track.id)];
        rememberDropped();
        outcomes[job.order] = track;
        added++;
      } else {
        upload.state = 'refused';
        upload.message = result.refused;
        outcomes[job.order] = null;
        refused++;
      }
      handOn();
    }
  };
  await Promise.all(Array.from({ length: Math.min(PARALLEL_UPLOADS, jobs.length) }, work));
  // The stored files stand in the list below; their rows stay a moment to be read, and
  // only the refused ones, with their reasons, are kept until cleared.
  const keys = new Set(jobs.map((j) => j.key));
  setTimeout(() => (app.uploads = app.uploads.filter((u) => !(keys.has(u.key) && u.state === 'done'))), FINISHED_ROWS_STAY_MS);
  if (added > 0 && app.view.name !== 'dropped') notify(`${added} dropped ${added === 1 ? 'track' : 'tracks'} added.`);
  else if (added === 0 && refused > 0) notify(refused === 1 ? 'The dropped file was refused.' : 'The dropped files were refused.');
}
