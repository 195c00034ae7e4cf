import type { Track } from './types';
import { lendAlbumCovers, readCatalogue, type LibraryIndex } from './library';
import { readDetails, type DetailsAnswer } from './details';
import { indexByDetails, indexList, startCatalogueWorker } from './catalogueIndexing';
import { ROUTES } from './routes';

/** The server's own words for a failed answer: its JSON "error", else its text. */
async function messageOf(response: Response): Promise<string> {
  const text = await response.text().catch(() => '');
  try {
    const error = JSON.parse(text)?.error;
    if (typeof error === 'string' && error !== '') return error;
  } catch {
    /* a plain-text answer */
  }
  return text.trim() || `The player's server answered ${response.status}.`;
}

export const UNREACHABLE = "The player's server cannot be reached.";

const decoder = new TextDecoder();

async function request(url: string, init?: RequestInit): Promise<Response> {
  try {
    return await fetch(url, init);
  } catch {
    throw new Error(UNREACHABLE);
  }
}

/** A music folder the server could not read: where it is, and why, in the system's words. */
export interface UnreadableFolder {
  folder: string;
  reason: string;
}

/** What the server says beside the list when the music folder itself cannot be read. */
function unreadableFolder(response: Response): UnreadableFolder | null {
  const reason = response.headers.get('X-Quorvel-Music-Folder-Unreadable');
  if (reason === null) return null;
  let folder = response.headers.get('X-Quorvel-Music-Folder') ?? '';
  try {
    folder = decodeURIComponent(folder);
  } catch {
    /* shown as sent */
  }
  return { folder, reason };
}

/** A track list as the server answered it, with what it says it left out. */
export interface TrackList {
  /** Names the list to the catalogue's indexer (its albums are put in order again when its details come). */
  serial: number;
  tracks: Track[];
  index: LibraryIndex;
  unreadable: UnreadableFolder | null;
  /** The list's entity tag: the same list has the same tag. */
  etag: string;
  /** Folders the collection limit kept the walk from; 0 when none. */
  foldersLeftOut: number;
  /** Files and folders left out because their names are not UTF-8. */
  unreadableNames: number;
}

function countOf(response: Response, name: string): number {
  const value = Number.parseInt(response.headers.get(name) ?? '', 10);
  return Number.isFinite(value) && value > 0 ? value : 0;
}

function tracksAddress(whole: boolean): string {
  return whole ? `${ROUTES.tracks}?whole=1` : ROUTES.tracks;
}

/**
 * The library's track list (`whole`: without the collection limit). With the tag of
 * the list the pages hold, null when the server's list is still that one.
 */
export async function fetchTracks(whole = false, heldTag = ''): Promise<TrackList | null> {
  // The catalogue worker starts while the list is on its way.
  void startCatalogueWorker();
  const response = await request(tracksAddress(whole), {
    headers: heldTag ? { 'If-None-Match': `"${heldTag}"` } : {},
    cache: 'no-store',
  });
  if (response.status === 304) return null;
  if (!response.ok) throw new Error(await messageOf(response));
  const unreadable = unreadableFolder(response);
  const bytes = await response.arrayBuffer().catch(() => {
    throw new Error(UNREACHABLE);
  });
  // The render benchmark measures from here: the whole list has arrived.
  performance.mark('quorvel:tracks-arrived');
  // The worker indexes the list while its tracks are read here.
  const indexed = indexList(bytes);
  let tracks: Track[];
  try {
    tracks = readCatalogue(JSON.parse(decoder.decode(bytes)));
  } catch {
    throw new Error('The track list could not be read.');
  }
  const { serial, index } = await indexed(tracks);
  return {
    serial,
    tracks: lendAlbumCovers(tracks, index.albums),
    index,
    unreadable,
    etag: (response.headers.get('ETag') ?? '').replace(/"/g, ''),
    foldersLeftOut: countOf(response, 'X-Quorvel-Folders-Left-Out'),
    unreadableNames: countOf(response, 'X-Quorvel-Unreadable-Names'),
  };
}

/**
 * Waits on the server until its list is no longer the one with `etag` (or it gives up
 * after a while); the tag then. Null when the server cannot be asked.
 */
export async function waitForChange(whole: boolean, etag: string, signal?: AbortSignal): Promise<string | null> {
  const address = `${ROUTES.trackChanges}?etag=${encodeURIComponent(etag)}${whole ? '&whole=1' : ''}`;
  try {
    const response = await fetch(address, { signal, cache: 'no-store' });
    if (!response.ok) return null;
    const tag = (await response.json())?.etag;
    return typeof tag === 'string' ? tag : null;
  } catch {
    return null;
  }
}

/**
 * The library's details by track id; null when the server has none to give now. With
 * `regroup` (a list's serial), that list's index again, its albums in the details' order.
 */
export async function fetchDetails(
  whole = false,
  regroup: number | null = null,
): Promise<(DetailsAnswer & { index: LibraryIndex | null }) | null> {
  try {
    const response = await fetch(whole ? `${ROUTES.details}?whole=1` : ROUTES.details);
    if (!response.ok) return null;
    const bytes = await response.arrayBuffer();
    const indexed = indexByDetails(bytes, regroup);
    const answer = readDetails(JSON.parse(decoder.decode(bytes)));
    return { ...answer, index: await indexed(answer.details) };
  } catch {
    return null;
  }
}

export interface Quality {
  quality: string;
  codec: string;
  format: string;
  bitrate: number;
  sampleRate: number;
  bits: number | null;
}

/** The quality line for a track, or null when the server has none to give. */
export async function fetchQuality(url: string, signal?: AbortSignal): Promise<Quality | null> {
  if (url === '') return null;
  try {
    const response = await fetch(url, { signal });
    if (!response.ok) return null;
    const answer = await response.json();
    return typeof answer?.quality === 'string' ? (answer as Quality) : null;
  } catch {
    return null;
  }
}

export interface ResearchQuery {
  track: string;
  album: string;
  artist: string;
}

export interface ResearchAnswer {
  ok: boolean;
  /** What to tell the user when there are no findings: the server's message. */
  message: string;
  results: unknown[];
  albumCovers: unknown[];
  periodPhotos: unknown[];
  provider: string;
}

export async function research(query: ResearchQuery, signal?: AbortSignal): Promise<ResearchAnswer> {
  const empty = { results: [], albumCovers: [], periodPhotos: [], provider: '' };
  let response: Response;
  try {
    response = await fetch(ROUTES.research, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(query),
      signal,
    });
  } catch (e) {
    if ((e as Error).name === 'AbortError') throw e;
    return { ok: false, message: UNREACHABLE, ...empty };
  }
  if (!response.ok) return { ok: false, message: await messageOf(response), ...empty };
  const answer = await response.json().catch(() => ({}));
  const list = (v: unknown) => (Array.isArray(v) ? v : []);
  return {
    ok: true,
    message: typeof answer.imageSearchError === 'string' ? answer.imageSearchError : '',
    results: list(answer.results),
    albumCovers: list(answer.albumCovers),
    periodPhotos: list(answer.periodPhotos),
    provider: typeof answer.provider === 'string' ? answer.provider : '',
  };
}

export interface Output {
  id: string;
  name: string;
}

/** Devices the server offers; an empty list means only the system default. */
export async function fetchOutputs(): Promise<Output[]> {
  try {
    const response = await fetch(ROUTES.outputs);
    if (!response.ok) return [];
    const outputs = (await response.json())?.outputs;
    if (!Array.isArray(outputs)) return [];
    return outputs
      .map((o) =>
        typeof o === 'string'
          ? { id: o, name: o }
          : { id: String(o?.id ?? o?.deviceId ?? ''), name: String(o?.name ?? o?.label ?? o?.id ?? '') },
      )
      .filter((o) => o.id !== '');
  } catch {
    return [];
  }
}

export function dropAddress(name: string, path: string | null): string {
  let url = `${ROUTES.drop}?name=${encodeURIComponent(name)}`;
  if (path) url += `&path=${encodeURIComponent(path)}`;
  return url;
}

/** The drop answer as a playable track; null when it lacks what playing needs. */
export function droppedTrack(answer: unknown): Track | null {
  const a = answer as Record<string, unknown> | null;
  const text = (v: unknown) => (typeof v === 'string' ? v : '');
  if (!a || text(a.id) === '' || text(a.url) === '') return null;
  return {
    id: text(a.id),
    title: text(a.title),
    artist: text(a.artist),
    album: text(a.album),
    albumArtist: '',
    year: text(a.year),
    cover: text(a.cover),
    url: text(a.url),
    qualityUrl: '',
    dropped: true,
  };
}

export type UploadResult = { ok: true; track: Track } | { ok: false; message: string; status: number };

/** XMLHttpRequest rather than fetch, for its upload progress. */
export function uploadDrop(
  file: Blob,
  name: string,
  path: string | null,
  onProgress: (fraction: number) => void,
): Promise<UploadResult> {
  return new Promise((resolve) => {
    const xhr = new XMLHttpRequest();
    xhr.open('POST', dropAddress(name, path));
    xhr.setRequestHeader('Content-Type', 'application/octet-stream');
    xhr.upload.onprogress = (e) => {
      if (e.lengthComputable && e.total > 0) onProgress(e.loaded / e.total);
    };
    xhr.onload = () => {
      let body: unknown = null;
      try {
        body = JSON.parse(xhr.responseText);
      } catch {
        /* handled below */
      }
      if (xhr.status === 200) {
        const track = droppedTrack(body);
        if (track) return resolve({ ok: true, track });
        return resolve({ ok: false, message: 'The server stored the file but did not describe it.', status: 200 });
      }
      const error = (body as { error?: unknown } | null)?.error;
      resolve({
        ok: false,
        message: typeof error === 'string' && error !== '' ? error : xhr.responseText.trim() || `Refused (${xhr.status}).`,
        status: xhr.status,
      });
    };
    xhr.onerror = () => resolve({ ok: false, message: UNREACHABLE, status: 0 });
    xhr.send(file);
  });
}

/** The id the server gives a drop: 16 hex digits of the bytes' SHA-1 and the lower-cased extension. */
export async function dropId(file: Blob, name: string): Promise<string | null> {
  const dot = name.lastIndexOf('.');
  if (dot <= 0 || !globalThis.crypto?.subtle) return null;
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-1', await file.arrayBuffer()));
  const hex = Array.from(digest.slice(0, 8), (b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex}${name.slice(dot).toLowerCase()}`;
}

export function dropMediaAddress(id: string): string {
  return `${ROUTES.dropMedia}?id=${id}`;
}

/** Whether the server already holds a drop with this id (its head alone is asked for). */
/** Deletes a stored drop; true once the server no longer holds it. */
export async function removeStoredDrop(id: string): Promise<boolean> {
  try {
    const response = await fetch(`${ROUTES.dropRemove}?id=${encodeURIComponent(id)}`, { method: 'POST' });
    return response.ok || response.status === 404;
  } catch {
    return false;
  }
}

export async function isStored(id: string): Promise<boolean> {
  try {
    return (await fetch(dropMediaAddress(id), { method: 'HEAD' })).ok;
  } catch {
    return false;
  }
}

/**
 * A drop the server already holds, as a track: its names were given when it was first
 * stored and are not asked for again, so the file's name stands in for them.
 */
export function storedTrack(id: string, name: string): Track {
  const dot = name.lastIndexOf('.');
  return {
    id,
    title: dot > 0 ? name.slice(0, dot) : name,
    artist: '',
    album: '',
    albumArtist: '',
    year: '',
    // Whether it has a picture is not known here, and asking would log a failed load.
    cover: '',
    url: dropMediaAddress(id),
    qualityUrl: '',
    dropped: true,
  };
}
