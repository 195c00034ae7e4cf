import type { Album, Artist, Track } from './types';
import { fetchTracks, storedDrop, uploadDrop } from './api';
import { groupAlbums, groupArtists } from './library';
import { load, save } from './storage';
import type { DroppedFile } from './drop';

export type View =
  | { name: 'albums' }
  | { name: 'album'; key: string }
  | { name: 'artists'; key: string | null }
  | { name: 'tracks' }
  | { name: 'dropped' };

export type SidePanel = 'playing' | 'queue' | 'research';

export interface Upload {
  key: number;
  name: string;
  path: string | null;
  progress: number;
  state: 'waiting' | 'sending' | 'done' | 'refused';
  message: string;
}

export const app = $state({
  status: 'loading' as 'loading' | 'ready' | 'error',
  error: '',
  dropped: load<Track[]>('dropped', []).filter((t) => t && typeof t.url === 'string'),
  uploads: [] as Upload[],
  query: '',
  view: { name: 'albums' } as View,
  panel: 'playing' as SidePanel,
  /** Whether the side panel is open; narrow windows start with it closed. */
  panelOpen: typeof window === 'undefined' || window.innerWidth >= 1180,
  notice: '',
});

// The lists are replaced whole, never edited, so Svelte need not watch every track.
let catalogue = $state.raw({ tracks: [] as Track[], albums: [] as Album[], artists: [] as Artist[] });

export const lib = {
  get tracks() {
    return catalogue.tracks;
  },
  get albums() {
    return catalogue.albums;
  },
  get artists() {
    return catalogue.artists;
  },
};

export async function loadLibrary() {
  app.status = 'loading';
  app.error = '';
  try {
    const tracks = await fetchTracks();
    const albums = groupAlbums(tracks);
    catalogue = { tracks, albums, artists: groupArtists(tracks, albums) };
    app.status = 'ready';
  } catch (e) {
    app.error = (e as Error).message;
    app.status = 'error';
  }
}

export function go(view: View) {
  app.view = view;
  app.query = '';
}

export function setQuery(query: string) {
  app.query = query;
}

export function showPanel(panel: SidePanel) {
  app.panel = panel;
  app.panelOpen = true;
}

/** The bar's panel buttons: a second press on the panel already shown closes it. */
export function togglePanel(panel: SidePanel) {
  if (app.panelOpen && app.panel === panel) app.panelOpen = false;
  else showPanel(panel);
}

export function closePanel() {
  app.panelOpen = false;
}

let noticeTimer: ReturnType<typeof setTimeout> | undefined;
export function notify(text: string) {
  app.notice = text;
  clearTimeout(noticeTimer);
  noticeTimer = setTimeout(() => (app.notice = ''), 5000);
}

function rememberDropped() {
  save('dropped', $state.snapshot(app.dropped));
}

export function forgetDropped(track: Track) {
  app.dropped = app.dropped.filter((t) => t.id !== track.id);
  rememberDropped();
}

let uploadKey = 1;
const PARALLEL_UPLOADS = 2;

/** Uploads dropped files two at a time, each with its own progress. */
export async function uploadFiles(files: DroppedFile[]) {
  if (files.length === 0) return;
  const jobs = files.map((f) => {
    const upload: Upload = { key: uploadKey++, name: f.file.name, path: f.path, progress: 0, state: 'waiting', message: '' };
    app.uploads.push(upload);
    return { file: f, key: upload.key };
  });
  const find = (key: number) => app.uploads.find((u) => u.key === key)!;
  let added = 0;
  let refused = 0;
  const work = async () => {
    for (let job = jobs.shift(); job; job = jobs.shift()) {
      const key = job.key;
      find(key).state = 'sending';
      const { file, path } = job.file;
      const result = await uploadDrop(file, file.name, path, (p) => (find(key).progress = p));
      const upload = find(key);
      const again = !result.ok && result.status === 500 ? await storedDrop(file, file.name) : null;
      if (result.ok || again) {
        const fresh = result.ok ? result.track : again!;
        // A file dropped before keeps the names the server gave it then.
        const track = app.dropped.find((t) => t.id === fresh.id) ?? fresh;
        upload.state = 'done';
        upload.progress = 1;
        upload.message = result.ok ? '' : 'Dropped before';
        app.dropped = [track, ...app.dropped.filter((t) => t.id !== track.id)];
        rememberDropped();
        added++;
      } else {
        upload.state = 'refused';
        upload.message = result.message;
        refused++;
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(PARALLEL_UPLOADS, jobs.length) }, work));
  if (added > 0 && app.view.name !== 'dropped') notify(`${added} dropped ${added === 1 ? 'track' : 'tracks'} added.`);
  else if (added === 0 && refused > 0) notify(refused === 1 ? 'The dropped file was refused.' : 'The dropped files were refused.');
}

export function clearFinishedUploads() {
  app.uploads = app.uploads.filter((u) => u.state === 'waiting' || u.state === 'sending');
}
