import type { Album, Artist, Track, TrackDetails } from './types';
import { fetchDetails, fetchTracks, removeStoredDrop, waitForChange, type TrackList, type UnreadableFolder } from './api';
import { libraryOf } from './library';
import { whenSearchTexts } from './catalogueIndexing';
import { listOf, load, save } from './storage';
import { hashOf, sameView, viewOf, type View } from './location';
import { askingForFolder, folderAnswered, forgetGoneFiles } from './playability.svelte';

export type { View };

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
  /** The music folder, when the server could not read it for the list. */
  unreadable: null as UnreadableFolder | null,
  /** The listener asked for the whole library, past the collection limit (remembered). */
  wholeLibrary: load<unknown>('wholeLibrary', false) === true,
  /** What the list shown left out: folders past the limit, names not UTF-8. */
  foldersLeftOut: 0,
  unreadableNames: 0,
});

// The lists are replaced whole, never edited, so Svelte need not watch every track.
let catalogue = $state.raw({
  tracks: [] as Track[],
  albums: [] as Album[],
  artists: [] as Artist[],
  /** Each track's album, by their places in `tracks` and `albums`. */
  albumOf: new Int32Array(0) as Int32Array,
});
/** Each library track's search text by place, once the catalogue worker has made them. */
let searchTexts = $state.raw<string[] | undefined>(undefined);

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
  get albumOf() {
    return catalogue.albumOf;
  },
  get searchTexts() {
    return searchTexts;
  },
  /** Each library track's details by id; empty until they arrive, durations filling in later. */
  get details() {
    return details;
  },
};

let details = $state.raw(new Map<string, TrackDetails>());
/** Told when a list's first details have come in (the player matches its levels again). */
const detailsListeners: (() => void)[] = [];
export function whenDetailsArrive(listener: () => void) {
  detailsListeners.push(listener);
}
/** While the server still probes durations, its details are asked for again this often. */
const DETAILS_AGAIN_MS = 3000;
let detailsTimer: ReturnType<typeof setTimeout> | undefined;
let detailsRound = 0;

/**
 * The details come after the list, so the list shows at once; their tags put the
 * albums in order, so the albums are grouped again once, when the first come in.
 */
async function loadDetails(round: number, first: boolean) {
  const answer = await fetchDetails(app.wholeLibrary, first ? shown.serial : null);
  if (round !== detailsRound) return;
  if (answer) {
    details = answer.details;
    if (first) {
      for (const listener of detailsListeners) listener();
      if (answer.index) catalogue = { tracks: catalogue.tracks, ...libraryOf(catalogue.tracks, answer.index) };
    }
  }
  if (!answer || answer.pending > 0) {
    detailsTimer = setTimeout(() => loadDetails(round, first && !answer), DETAILS_AGAIN_MS);
  }
}

/** The tag of the list shown, the whole-or-not choice it was asked with, and its serial with the catalogue reader. */
let shown = { etag: '', whole: false, serial: 0 };

whenSearchTexts((serial, texts) => {
  if (serial === shown.serial) searchTexts = texts;
});

/**
 * Puts a list in place of the one shown. Only the lists are replaced: what plays, the
 * queue, the view and its place stay as they are (a track gone from the folder that is
 * playing plays to its end).
 */
function showList(answer: TrackList, whole: boolean) {
  app.unreadable = answer.unreadable;
  app.foldersLeftOut = answer.foldersLeftOut;
  app.unreadableNames = answer.unreadableNames;
  folderAnswered(answer.unreadable === null);
  forgetGoneFiles();
  catalogue = { tracks: answer.tracks, ...libraryOf(answer.tracks, answer.index) };
  searchTexts = undefined;
  shown = { etag: answer.unreadable ? '' : answer.etag, whole, serial: answer.serial };
  clearTimeout(detailsTimer);
  loadDetails(++detailsRound, true);
}

export async function loadLibrary() {
  app.status = 'loading';
  app.error = '';
  askingForFolder();
  try {
    const whole = app.wholeLibrary;
    const answer = await fetchTracks(whole);
    if (answer) showList(answer, whole);
    app.status = 'ready';
    followChanges();
  } catch (e) {
    folderAnswered(true);
    app.error = (e as Error).message;
    app.status = 'error';
  }
}

/** Asks for the list again and shows it when it is another one; false when it could not be had. */
async function refreshList(): Promise<boolean> {
  const whole = app.wholeLibrary;
  try {
    const answer = await fetchTracks(whole, shown.whole === whole ? shown.etag : '');
    if (!answer || app.wholeLibrary !== whole) return true;
    // The same unreadable folder again changes nothing on the page.
    if (answer.unreadable && app.unreadable?.reason === answer.unreadable.reason) return true;
    showList(answer, whole);
    return true;
  } catch {
    return false;
  }
}

/** A pause after the server could not be asked, before asking again. */
const CHANGES_AGAIN_MS = 5000;
let following = false;
let followAbort: AbortController | null = null;

/**
 * Waits on the server for each new list of the music folder (an album copied in, a
 * file removed) and shows it as it comes; one such wait at a time, for the page's life.
 */
async function followChanges() {
  if (following) return;
  following = true;
  while (true) {
    followAbort = new AbortController();
    const whole = app.wholeLibrary;
    const held = shown.whole === whole ? shown.etag : '';
    const tag = held ? await waitForChange(whole, held, followAbort.signal) : null;
    if (followAbort.signal.aborted) continue;
    if (tag === held) continue;
    // A new list, or none to wait on (the folder unreadable, the server gone a
    // moment): asked for again, after a pause when it could not be had.
    if (tag === null || tag === '') await new Promise((resolve) => setTimeout(resolve, CHANGES_AGAIN_MS));
    if (!(await refreshList())) await new Promise((resolve) => setTimeout(resolve, CHANGES_AGAIN_MS));
  }
}

/** Shows the whole library past the collection limit, or the limited list again; remembered. */
export async function showWholeLibrary(whole: boolean) {
  app.wholeLibrary = whole;
  save('wholeLibrary', whole);
  followAbort?.abort();
  if (!(await refreshList())) notify('The library could not be read again. Try once more in a moment.');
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

export function rememberDropped() {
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

export function clearFinishedUploads() {
  app.uploads = app.uploads.filter((u) => u.state === 'waiting' || u.state === 'sending');
}
