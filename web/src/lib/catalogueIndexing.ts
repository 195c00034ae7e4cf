import type { Track } from './types';
import type { LibraryIndex } from './library';
import type { DetailsById } from './details';
import { CatalogueIndexer } from './catalogueIndex';

/** What the main thread asks the catalogue worker; the bytes (a copy) are handed over. */
export type CatalogueAsk =
  | { id: number; kind: 'list'; bytes: ArrayBuffer }
  | { id: number; kind: 'details'; bytes: ArrayBuffer; regroup: number | null };

/** What the worker tells: that it is ready, an ask's answer, or a list's search texts. */
type Told =
  | { ready: true }
  | { textsOf: number; texts: string[] }
  | { id: number; error: string }
  | { id: number; serial: number; index: LibraryIndex }
  | { id: number; index: LibraryIndex | null };
type Answer = Exclude<Told, { ready: true } | { textsOf: number }>;

// Where no worker can be had (no Worker, or its script fails to run), the index is
// made here, from the tracks the main thread read.
const here = new CatalogueIndexer();
let started: Promise<Worker | null> | null = null;
/** The worker once it is ready: what is asked of it then is posted at once, not after the caller's own work. */
let running: Worker | null = null;
const waiting = new Map<number, { resolve: (answer: Answer) => void; reject: (error: Error) => void }>();
let nextId = 0;
let textsListener: (serial: number, texts: string[]) => void = () => {};

/** Starts the worker (once); what is asked meanwhile waits for it. Null: everything is indexed here. */
export function startCatalogueWorker(): Promise<Worker | null> {
  started ??= new Promise((resolve) => {
    let worker: Worker;
    try {
      worker = new Worker(new URL('./catalogue.worker.ts', import.meta.url), { type: 'module' });
    } catch {
      resolve(null);
      return;
    }
    worker.onmessage = (event: MessageEvent<Told>) => {
      const told = event.data;
      if ('ready' in told) {
        // For the benchmarks: the index is made apart from here from now on.
        performance.mark('quorvel:catalogue-worker-ready');
        running = worker;
        resolve(worker);
      } else if ('textsOf' in told) {
        textsListener(told.textsOf, told.texts);
      } else {
        waiting.get(told.id)?.resolve(told);
        waiting.delete(told.id);
      }
    };
    worker.onerror = () => {
      // Before it is ready its script could not be run; after, what it was doing is
      // lost. Either way, what comes next is indexed here.
      resolve(null);
      running = null;
      started = Promise.resolve(null);
      for (const ask of waiting.values()) ask.reject(new Error('The library could not be indexed.'));
      waiting.clear();
      worker.terminate();
    };
  });
  return started;
}

type Unnumbered<T> = T extends unknown ? Omit<T, 'id'> : never;

/** Hands a copy of the bytes to the worker; its answer, or null when there is no worker. */
function ask(message: Unnumbered<CatalogueAsk>): Promise<Answer | null> {
  const bytes = message.bytes.slice(0);
  const post = (worker: Worker | null) => {
    if (!worker) return null;
    const id = ++nextId;
    return new Promise<Answer>((resolve, reject) => {
      waiting.set(id, { resolve, reject });
      worker.postMessage({ ...message, bytes, id }, [bytes]);
    });
  };
  return running ? post(running)! : startCatalogueWorker().then(post);
}

/** Each list's search texts, by place, once the worker has made them. */
export function whenSearchTexts(listener: (serial: number, texts: string[]) => void) {
  textsListener = listener;
}

export interface ListIndex {
  /** Names the list to the indexer, for `indexByDetails`. */
  serial: number;
  index: LibraryIndex;
}

/**
 * Starts indexing a track list from its bytes, while the caller reads its tracks from
 * the same bytes; the index comes once those tracks are given.
 */
export function indexList(bytes: ArrayBuffer): (tracks: Track[]) => Promise<ListIndex> {
  const asked = ask({ kind: 'list', bytes });
  return async (tracks) => {
    const answer = await asked.catch(() => null);
    return answer && 'serial' in answer ? answer : here.indexTracks(tracks);
  };
}

/**
 * A list's first details change the albums' order: that list (`regroup`, its serial)
 * is indexed again in it (null when it is no longer the last indexed), and so are the
 * lists after it. `details` are the caller's reading of the same bytes.
 */
export function indexByDetails(bytes: ArrayBuffer, regroup: number | null): (details: DetailsById) => Promise<LibraryIndex | null> {
  // The details asked for again while durations come in carry the same discs and
  // numbers as the first of their list: there is nothing to order by them again.
  if (regroup === null) return async () => null;
  const asked = ask({ kind: 'details', bytes, regroup });
  return async (details) => {
    const answer = await asked.catch(() => null);
    if (answer === null) return here.reorder(details, regroup);
    return 'index' in answer ? answer.index : null;
  };
}
