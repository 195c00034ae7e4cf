import type { Track } from './types';

// Playlists as M3U8 files: UTF-8 text, "#EXTM3U", then for each track an "#EXTINF"
// line (seconds, or -1 when unknown, and "Artist - Title") and its path. A library
// track's path is its place in the music folder, so the file reads in any player when
// kept in that folder; reading one takes absolute paths and file addresses too.

export interface PlaylistFile {
  name: string;
  tracks: readonly Track[];
}

/** The M3U8 text of a playlist; `seconds` gives a track's length where known. */
export function toM3U8(list: PlaylistFile, seconds: (track: Track) => number | null = () => null): string {
  const lines = ['#EXTM3U', `#PLAYLIST:${oneLine(list.name)}`];
  for (const track of list.tracks) {
    const length = seconds(track);
    const who = [track.artist, track.title].filter((part) => part.trim() !== '').map(oneLine).join(' - ');
    lines.push(`#EXTINF:${length === null ? -1 : Math.round(length)},${who}`, oneLine(track.id));
  }
  return lines.join('\n') + '\n';
}

function oneLine(text: string): string {
  return text.replace(/[\r\n]+/g, ' ');
}

/** What a playlist file says: its name (from "#PLAYLIST", else none) and its paths, in order. */
export function readM3U(text: string): { name: string | null; paths: string[] } {
  let name: string | null = null;
  const paths: string[] = [];
  for (const raw of text.replace(/^\uFEFF/, '').split(/\r\n|\r|\n/)) {
    const line = raw.trim();
    if (line === '') continue;
    if (line.startsWith('#')) {
      if (line.startsWith('#PLAYLIST:') && line.length > 10) name = line.slice(10).trim();
      continue;
    }
    paths.push(line);
  }
  return { name, paths };
}

/** A path as written in a playlist, made comparable with track ids: "/" separators, file addresses decoded. */
function plainPath(path: string): string {
  let plain = path;
  if (/^file:\/\//i.test(plain)) {
    try {
      plain = decodeURIComponent(new URL(plain).pathname);
    } catch {
      /* kept as written */
    }
  }
  return plain.replace(/\\/g, '/').replace(/^(\.\/)+/, '');
}

/**
 * The tracks a playlist's paths name, in its order, and how many name nothing here.
 * A path names a track when it is the track's id, or ends with "/" and the id (an
 * absolute path into the music folder, or one written elsewhere for the same layout);
 * the longest such id wins.
 */
export function matchPaths(paths: readonly string[], tracks: readonly Track[]): { found: Track[]; missing: number } {
  const byId = new Map(tracks.map((t) => [t.id, t]));
  const found: Track[] = [];
  let missing = 0;
  for (const path of paths) {
    const plain = plainPath(path);
    let track = byId.get(plain);
    // Tails of the path from the longest down: the first that is an id is the longest match.
    for (let at = plain.indexOf('/'); track === undefined && at >= 0; at = plain.indexOf('/', at + 1)) {
      track = byId.get(plain.slice(at + 1));
    }
    if (track) found.push(track);
    else missing++;
  }
  return { found, missing };
}
