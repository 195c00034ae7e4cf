// The pages' catalogue worker: indexes the track lists and details whose bytes the
// main thread hands it (see catalogueIndexing.ts), so that grouping a library of tens
// of thousands of tracks and making its search texts do not hold up the page.
import { CatalogueIndexer, orderOf } from './catalogueIndex';
import { readCatalogue } from './library';
import { readDetails } from './details';
import type { CatalogueAsk } from './catalogueIndexing';

const indexer = new CatalogueIndexer();
const decoder = new TextDecoder();
const read = (bytes: ArrayBuffer): unknown => JSON.parse(decoder.decode(bytes));

self.onmessage = (event: MessageEvent<CatalogueAsk>) => {
  const ask = event.data;
  try {
    if (ask.kind === 'list') {
      const { serial, index } = indexer.indexTracks(readCatalogue(read(ask.bytes)));
      postMessage({ id: ask.id, serial, index });
      // Searching needs these only at the first keystroke: they follow the index.
      postMessage({ textsOf: serial, texts: indexer.searchTexts(serial) });
    } else {
      postMessage({ id: ask.id, index: indexer.reorder(orderOf(readDetails(read(ask.bytes)).details), ask.regroup) });
    }
  } catch (e) {
    postMessage({ id: ask.id, error: e instanceof Error ? e.message : String(e) });
  }
};

postMessage({ ready: true });
