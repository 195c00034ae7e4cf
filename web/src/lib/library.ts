import type { Album, Artist, Track } from './types';
import { compareText } from './sort';
import { inAlbumOrder, type DetailsById } from './details';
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
  const folders = id.split('/').slice(0, -1);
  let last = folders.length - 1;
  while (last > 0 && isDiscOrFormatFolder(folders[last])) last--;
  return folders.slice(0, last + 1).join('/');
}

/**
 * Which album a track belongs to: its album folder together with its album name.
 * The name alone would merge "Greatest Hits" of two acts; the folder alone would
 * merge two albums kept loose in one folder.
 */
export function albumKey(track: Track): string {
  return `${track.album.trim().toLowerCase()}\u0000${albumFolderOf(track.id)}`;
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

/** Tracks without a picture of their own show their album's. */
export function lendAlbumCovers(tracks: Track[]): Track[] {
  const covers = new Map<string, string>();
  for (const track of tracks) {
    const key = albumKey(track);
    if (track.cover !== '' && !covers.has(key)) covers.set(key, track.cover);
  }
  return tracks.map((track) => {
    if (track.cover !== '') return track;
    const cover = covers.get(albumKey(track));
    return cover ? { ...track, cover } : track;
  });
}

function albumArtistOf(tracks: Track[]): string {
  const tagged = tracks.find((t) => t.albumArtist !== '');
  if (tagged) return tagged.albumArtist;
  const acts = new Set(tracks.map((t) => t.artist).filter((a) => a !== ''));
  if (acts.size === 1) return [...acts][0];
  return acts.size === 0 ? '' : VARIOUS_ARTISTS;
}

const noDetails: DetailsById = new Map();

/** Albums in order of artist then title; tracks inside in their tags' order (disc, track, name). */
export function groupAlbums(tracks: Track[], details: DetailsById = noDetails): Album[] {
  const byKey = new Map<string, Track[]>();
  for (const track of tracks) {
    const key = albumKey(track);
    const list = byKey.get(key);
    if (list) list.push(track);
    else byKey.set(key, [track]);
  }
  const albums: Album[] = [];
  for (const [key, list] of byKey) {
    albums.push({
      key,
      title: list[0].album.trim() === '' ? '' : list[0].album,
      artist: albumArtistOf(list),
      year: list.find((t) => t.year !== '')?.year ?? '',
      cover: list.find((t) => t.cover !== '')?.cover ?? '',
      tracks: inAlbumOrder(list, details),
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

/** Acts by name, each with its tracks and the albums it appears on. */
export function groupArtists(tracks: Track[], albums: Album[]): Artist[] {
  const byKey = new Map<string, Artist>();
  const albumOf = new Map<Track, Album>();
  for (const album of albums) for (const t of album.tracks) albumOf.set(t, album);
  for (const track of tracks) {
    const name = track.artist.trim() === '' ? '' : track.artist;
    const key = name.toLowerCase();
    let artist = byKey.get(key);
    if (!artist) {
      artist = { key, name, tracks: [], albums: [] };
      byKey.set(key, artist);
    }
    artist.tracks.push(track);
    const album = albumOf.get(track);
    if (album && !artist.albums.includes(album)) artist.albums.push(album);
  }
  return [...byKey.values()].sort(
    (a, b) => Number(a.name === '') - Number(b.name === '') || compareText(a.name, b.name),
  );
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
