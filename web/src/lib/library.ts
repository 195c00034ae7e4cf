import type { Album, Artist, Track } from './types';
import { compareText } from './sort';

export const VARIOUS_ARTISTS = 'Various Artists';
export const UNKNOWN_ALBUM = 'Unknown Album';
export const UNKNOWN_ARTIST = 'Unknown Artist';

function folderOf(id: string): string {
  const slash = id.lastIndexOf('/');
  return slash < 0 ? '' : id.slice(0, slash);
}

/**
 * Which album a track belongs to. The same album name by different acts must stay
 * apart ("Greatest Hits"), while the discs of one album and the guests of a
 * compilation must stay together: so the album artist decides when it is tagged,
 * else the top folder of an Artist/Album/... layout, else the album's own folder.
 */
export function albumKey(track: Track): string {
  if (track.album.trim() === '') return `\u0000${folderOf(track.id)}`;
  const name = track.album.toLowerCase();
  if (track.albumArtist !== '') return `${name}\u0000${track.albumArtist.toLowerCase()}`;
  const parts = track.id.split('/');
  const owner = parts.length >= 3 ? parts[0] : folderOf(track.id);
  return `${name}\u0000${owner.toLowerCase()}`;
}

function albumArtistOf(tracks: Track[]): string {
  const tagged = tracks.find((t) => t.albumArtist !== '');
  if (tagged) return tagged.albumArtist;
  const acts = new Set(tracks.map((t) => t.artist).filter((a) => a !== ''));
  if (acts.size === 1) return [...acts][0];
  return acts.size === 0 ? '' : VARIOUS_ARTISTS;
}

/** Albums in order of artist then title; tracks inside keep catalogue order. */
export function groupAlbums(tracks: Track[]): Album[] {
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
      tracks: list,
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
