import type { Album, Artist, Track, TrackDetails } from './types';
import { dropId, fetchDetails, fetchTracks, isStored, removeStoredDrop, storedTrack, uploadDrop } from './api';
import { AUDIO_EXTENSIONS, extensionOf } from './formats';
import { playTracks, queueLast, refreshLevels } from './player.svelte';
import { groupAlbums, groupArtists, lendAlbumCovers } from './library';
import { listOf, load, save } from './storage';
import type { DroppedFile } from './drop';
import { hashOf, sameView, viewOf } from './location';

export type View =
  | { name: 'albums' }
  | { name: 'album'; key: string }
  | { name: 'artists'; key: string | null }
  | { name: 'tracks' }
  | { name: 'genres'; key: string | null }
  | { name: 'recent' }
  | { name: 'dropped' };

export type SidePanel = 'playing' | 'queue';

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
  dropped: listOf(load<unknown>('dropped', [])).filter((t): t is Track => !!t && typeof (t as Track).url === 'string'),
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
  /** Each library track's details by id; empty until they arrive, durations filling in later. */
  get details() {
    return details;
  },
};

let details = $state.raw(new Map<string, TrackDetails>());
/** While the server still probes durations, its details are asked for again this often. */
const DETAILS_AGAIN_MS = 3000;
let detailsTimer: ReturnType<typeof setTimeout> | undefined;
let detailsRound = 0;

/**
 * The details come after the list, so the list shows at once; their tags put the
 * albums in order, so the albums are grouped again once, when the first come in.
 */
async function loadDetails(round: number, first: boolean) {
  const answer = await fetchDetails();
  if (round !== detailsRound) return;
  if (answer) {
    details = answer.details;
    if (first) {
      refreshLevels();
      const albums = groupAlbums(catalogue.tracks, details);
      catalogue = { tracks: catalogue.tracks, albums, artists: groupArtists(catalogue.tracks, albums) };
    }
  }
  if (!answer || answer.pending > 0) {
    detailsTimer = setTimeout(() => loadDetails(round, first && !answer), DETAILS_AGAIN_MS);
  }
}

export async function loadLibrary() {
  app.status = 'loading';
  app.error = '';
  try {
    const tracks = lendAlbumCovers(await fetchTracks());
    const albums = groupAlbums(tracks, details);
    catalogue = { tracks, albums, artists: groupArtists(tracks, albums) };
    app.status = 'ready';
    clearTimeout(detailsTimer);
    loadDetails(++detailsRound, true);
  } catch (e) {
    app.error = (e as Error).message;
    app.status = 'error';
  }
}

// ---- views and the history ----

/** What the history keeps for each view visited: the view, how far down it was, how many steps in. */
interface Visit {
  view: View;
  scroll: number;
  depth: number;
}

let depth = 0;
let readScroll = () => 0;
/** Where the view about to be shown should be scrolled to, taken once by the page. */
let pendingScroll: number | null = null;

function visit(view: View, scroll: number): Visit {
  return { view: $state.snapshot(view) as View, scroll, depth };
}

function show(view: View, scroll: number) {
  app.view = view;
  app.query = '';
  pendingScroll = scroll;
}

/**
 * Takes the view from the address (a reload keeps it) and follows Back and Forward.
 * `scrollOf` reads how far the view on screen is scrolled, kept with each visit.
 */
export function followHistory(scrollOf: () => number) {
  readScroll = scrollOf;
  const kept = history.state as Partial<Visit> | null;
  depth = typeof kept?.depth === 'number' ? kept.depth : 0;
  // A fresh launch opens on the bare page address: the view open last time is taken then.
  const last = load<unknown>('view', '');
  const view = viewOf(location.hash || (typeof last === 'string' ? last : ''));
  show(view, typeof kept?.scroll === 'number' ? kept.scroll : 0);
  history.replaceState(visit(view, pendingScroll ?? 0), '', hashOf(view));
  window.addEventListener('popstate', (event) => {
    const entry = event.state as Partial<Visit> | null;
    depth = typeof entry?.depth === 'number' ? entry.depth : 0;
    show(viewOf(location.hash), typeof entry?.scroll === 'number' ? entry.scroll : 0);
    rememberView(app.view);
  });
  window.addEventListener('pagehide', rememberScroll);
}

function rememberView(view: View) {
  save('view', hashOf(view));
}

function rememberScroll() {
  history.replaceState(visit(app.view, readScroll()), '');
}

/** The scroll position the page should give the view now on screen, once. */
export function takePendingScroll(): number | null {
  const top = pendingScroll;
  pendingScroll = null;
  return top;
}

export function go(view: View) {
  app.query = '';
  if (sameView(view, app.view)) return;
  // Choosing another artist in the list stays one visit; Back leaves the artists.
  const replace = (view.name === 'artists' || view.name === 'genres') && app.view.name === view.name;
  if (!replace) {
    rememberScroll();
    depth++;
  }
  app.view = view;
  rememberView(view);
  pendingScroll = 0;
  if (replace) history.replaceState(visit(view, readScroll()), '', hashOf(view));
  else history.pushState(visit(view, 0), '', hashOf(view));
}

/** Back to the view before, or to the albums when this page was opened on this view. */
export function back() {
  if (depth > 0) history.back();
  else go({ name: 'albums' });
}

export function forward() {
  history.forward();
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

/** Removes a dropped track for good: off the list, and its stored file deleted. */
export async function removeDropped(track: Track) {
  if (!(await removeStoredDrop(track.id))) {
    notify(`${track.title || track.id} could not be removed.`);
    return;
  }
  app.dropped = app.dropped.filter((t) => t.id !== track.id);
  rememberDropped();
}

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

export function clearFinishedUploads() {
  app.uploads = app.uploads.filter((u) => u.state === 'waiting' || u.state === 'sending');
}
