import type { Album, Artist, Track } from './types';
import { compareText } from './sort';
import { albumOrder, type OrderById } from './details';
import { AUDIO_EXTENSIONS } from './formats';
import { fileName } from './format';

export const VARIOUS_ARTISTS = 'Various Artists';
export const UNKNOWN_ALBUM = 'Unknown Album';
export const UNKNOWN_ARTIST = 'Unknown Artist';

const discLabel = /^(?:disc|cd)\s*\d*$/i;

/** A folder that holds one disc ("CD1", "Disc 2") or one format ("flac") of an album. */
export function isDiscOrFormatFolder(name: string): boolean {
  return discLabel.test(name.trim()) || AUDIO_EXTENSIONS.includes(name.toLowerCase());
}

/**
 * The folder an album lives in: the track's folder, with disc and format folders
 * folded into their parent, as the catalogue reads them. The top folder is kept even
 * when it looks like a disc folder.
 */
export function albumFolderOf(id: string): string {
  // Walked from the end with indexes rather than split: this runs for every track of
  // every list, and most ids end in a plain album folder.
  let end = id.lastIndexOf('/');
  while (end > 0) {
    const start = id.lastIndexOf('/', end - 1);
    if (start < 0 || !isDiscOrFormatFolder(id.slice(start + 1, end))) break;
    end = start;
  }
  return end < 0 ? '' : id.slice(0, end);
}

/**
 * Which album a track belongs to: its album folder together with its album name.
 * The name alone would merge "Greatest Hits" of two acts; the folder alone would
 * merge two albums kept loose in one folder.
 */
export function albumKey(track: Track): string {
  return keyOf(track.album, albumFolderOf(track.id));
}

function keyOf(album: string, folder: string): string {
  return `${album.trim().toLowerCase()}\u0000${folder}`;
}

/** The act shown for a track: "Unknown Artist" when the catalogue has none. */
export function artistOf(track: Pick<Track, 'artist'>): string {
  return track.artist.trim() === '' ? UNKNOWN_ARTIST : track.artist;
}

/**
 * The name a track's placeholder cover is drawn from (its colour and letters), the
 * same in every list, the bar and Now playing: the album's, else the track's own.
 */
export function coverName(track: Pick<Track, 'album' | 'title' | 'id'>): string {
  if (track.album.trim() !== '') return track.album;
  return track.title.trim() !== '' ? track.title : fileName(track.id);
}

/** Each track's `albumKey`, made faster for a whole list: a folder's tracks mostly come together. */
export function albumKeys(tracks: Track[]): string[] {
  let folder: string | null = null;
  let albumFolder = '';
  return tracks.map((track) => {
    const slash = track.id.lastIndexOf('/');
    if (folder === null || slash !== folder.length || !track.id.startsWith(folder)) {
      folder = track.id.slice(0, Math.max(0, slash));
      albumFolder = albumFolderOf(track.id);
    }
    return keyOf(track.album, albumFolder);
  });
}

/** Tracks without a picture of their own show their album's (`albums`: the list's index). */
export function lendAlbumCovers(tracks: Track[], albums: readonly AlbumEntry[]): Track[] {
  const lent = tracks.slice();
  for (const album of albums) {
    if (album.cover === '') continue;
    for (const i of album.tracks) if (lent[i].cover === '') lent[i] = { ...lent[i], cover: album.cover };
  }
  return lent;
}

function albumArtistOf(tracks: Track[]): string {
  const tagged = tracks.find((t) => t.albumArtist !== '');
  if (tagged) return tagged.albumArtist;
  const acts = new Set(tracks.map((t) => t.artist).filter((a) => a !== ''));
  if (acts.size === 1) return [...acts][0];
  return acts.size === 0 ? '' : VARIOUS_ARTISTS;
}

const noDetails: OrderById = new Map();

/** An album as the index holds it: its names, and its tracks by their place in the list. */
export interface AlbumEntry extends Omit<Album, 'tracks'> {
  tracks: number[];
}

/** An act as the index holds it: its tracks by their place in the list, its albums by theirs. */
export interface ArtistEntry extends Omit<Artist, 'tracks' | 'albums'> {
  tracks: number[];
  albums: number[];
}

/**
 * The albums of a list, in order of artist then title, each with its tracks in their
 * tags' order (disc, track, name), all by place: the index can be made apart from the
 * tracks (the pages make it off their main thread) and put back onto them.
 */
export function indexAlbums(tracks: Track[], details: OrderById = noDetails, keys = albumKeys(tracks)): AlbumEntry[] {
  const byKey = new Map<string, number[]>();
  keys.forEach((key, i) => {
    const list = byKey.get(key);
    if (list) list.push(i);
    else byKey.set(key, [i]);
  });
  const albums: AlbumEntry[] = [];
  for (const [key, places] of byKey) {
    const list = places.map((i) => tracks[i]);
    albums.push({
      key,
      title: list[0].album.trim() === '' ? '' : list[0].album,
      artist: albumArtistOf(list),
      year: list.find((t) => t.year !== '')?.year ?? '',
      cover: list.find((t) => t.cover !== '')?.cover ?? '',
      tracks: albumOrder(list, details).map((i) => places[i]),
    });
  }
  albums.sort(
    (a, b) =>
      Number(a.artist === '') - Number(b.artist === '') ||
      compareText(a.artist, b.artist) ||
      compareText(a.year, b.year) ||
      compareText(a.title, b.title),
  );
  return albums;
}

/** Acts by name, each with its tracks and the albums it appears on (places in `albums`). */
function indexArtists(tracks: Track[], albums: AlbumEntry[]): ArtistEntry[] {
  const byKey = new Map<string, ArtistEntry>();
  const albumOf = new Int32Array(tracks.length).fill(-1);
  albums.forEach((album, a) => {
    for (const t of album.tracks) albumOf[t] = a;
  });
  tracks.forEach((track, i) => {
    const name = track.artist.trim() === '' ? '' : track.artist;
    const key = name.toLowerCase();
    let artist = byKey.get(key);
    if (!artist) {
      artist = { key, name, tracks: [], albums: [] };
      byKey.set(key, artist);
    }
    artist.tracks.push(i);
    const album = albumOf[i];
    // A track's album is most often the one before it; the whole list is searched only otherwise.
    if (album >= 0 && artist.albums.at(-1) !== album && !artist.albums.includes(album)) artist.albums.push(album);
  });
  return [...byKey.values()].sort(
    (a, b) => Number(a.name === '') - Number(b.name === '') || compareText(a.name, b.name),
  );
}

/** The index put back onto the tracks it was made from. */
export function albumsOf(tracks: Track[], entries: AlbumEntry[]): Album[] {
  return entries.map((entry) => ({ ...entry, tracks: entry.tracks.map((i) => tracks[i]) }));
}

export function artistsOf(tracks: Track[], albums: Album[], entries: ArtistEntry[]): Artist[] {
  return entries.map((entry) => ({
    ...entry,
    tracks: entry.tracks.map((i) => tracks[i]),
    albums: entry.albums.map((a) => albums[a]),
  }));
}

/** A list's albums and acts, by place in the list. */
export interface LibraryIndex {
  albums: AlbumEntry[];
  artists: ArtistEntry[];
}

export function indexLibrary(tracks: Track[], details: OrderById = noDetails, keys = albumKeys(tracks)): LibraryIndex {
  const albums = indexAlbums(tracks, details, keys);
  return { albums, artists: indexArtists(tracks, albums) };
}

/** The index put back onto the tracks it was made from; `albumOf` holds each track's album by place. */
export function libraryOf(tracks: Track[], index: LibraryIndex): { albums: Album[]; artists: Artist[]; albumOf: Int32Array } {
  const albumOf = new Int32Array(tracks.length).fill(-1);
  const albums: Album[] = index.albums.map((entry, a) => {
    for (const i of entry.tracks) albumOf[i] = a;
    return { ...entry, tracks: entry.tracks.map((i) => tracks[i]) };
  });
  const artists: Artist[] = index.artists.map((entry) => ({
    ...entry,
    tracks: entry.tracks.map((i) => tracks[i]),
    albums: entry.albums.map((a) => albums[a]),
  }));
  return { albums, artists, albumOf };
}

/** Albums in order of artist then title; tracks inside in their tags' order (disc, track, name). */
export function groupAlbums(tracks: Track[], details: OrderById = noDetails): Album[] {
  return libraryOf(tracks, { albums: indexAlbums(tracks, details), artists: [] }).albums;
}

/** Turns the catalogue document into tracks, tolerating missing or odd fields. */
export function readCatalogue(document: unknown): Track[] {
  const list = (document as { tracks?: unknown })?.tracks;
  if (!Array.isArray(list)) return [];
  const text = (v: unknown) => (typeof v === 'string' ? v : '');
  return list
    .filter((t) => t && typeof t === 'object' && typeof t.url === 'string' && t.url !== '')
    .map((t) => ({
      id: text(t.id),
      title: text(t.title),
      artist: text(t.artist),
      album: text(t.album),
      albumArtist: text(t.albumArtist),
      year: text(t.year),
      cover: text(t.cover),
      url: text(t.url),
      qualityUrl: text(t.qualityUrl),
    }));
}
