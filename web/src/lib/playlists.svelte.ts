import type { Track } from './types';
import { listOf, load, save } from './storage';

// The listener's playlists: named lists of tracks (library or dropped ones), kept
// with the rest of what the player remembers. Each change replaces the list whole.

export interface Playlist {
  id: string;
  name: string;
  tracks: Track[];
}

function isTrack(value: unknown): value is Track {
  const t = value as Partial<Track> | null;
  return !!t && typeof t.url === 'string' && typeof t.id === 'string' && typeof t.title === 'string';
}

/** The remembered playlists, any damaged entry or track left out. */
function remembered(): Playlist[] {
  return listOf(load<unknown>('playlists', [])).flatMap((entry) => {
    const p = entry as Partial<Playlist> | null;
    if (!p || typeof p.id !== 'string' || typeof p.name !== 'string') return [];
    return [{ id: p.id, name: p.name, tracks: listOf(p.tracks).filter(isTrack) }];
  });
}

let lists = $state.raw<Playlist[]>(remembered());

export const playlists = {
  get all(): readonly Playlist[] {
    return lists;
  },
  byId(id: string | null): Playlist | undefined {
    return lists.find((p) => p.id === id);
  },
};

function keep(next: Playlist[]) {
  lists = next;
  save('playlists', next);
}

function change(id: string, edit: (p: Playlist) => Playlist) {
  keep(lists.map((p) => (p.id === id ? edit(p) : p)));
}

/** A name not yet taken: "Playlist 3", or the one asked for with a number after it. */
export function freeName(wanted = 'Playlist'): string {
  const taken = new Set(lists.map((p) => p.name.trim().toLowerCase()));
  const base = wanted.trim() || 'Playlist';
  if (!taken.has(base.toLowerCase()) && wanted.trim() !== '') return base;
  for (let n = lists.length + 1; ; n++) if (!taken.has(`${base} ${n}`.toLowerCase())) return `${base} ${n}`;
}

export function createPlaylist(name: string, tracks: readonly Track[] = []): Playlist {
  const playlist: Playlist = { id: `p${Date.now().toString(36)}${Math.random().toString(36).slice(2, 7)}`, name: name.trim() || freeName(), tracks: [...tracks] };
  keep([...lists, playlist]);
  return playlist;
}

export function renamePlaylist(id: string, name: string) {
  if (name.trim() === '') return;
  change(id, (p) => ({ ...p, name: name.trim() }));
}

export function deletePlaylist(id: string) {
  keep(lists.filter((p) => p.id !== id));
}

export function addToPlaylist(id: string, tracks: readonly Track[]) {
  change(id, (p) => ({ ...p, tracks: [...p.tracks, ...tracks.map((t) => $state.snapshot(t) as Track)] }));
}

export function removeFromPlaylist(id: string, index: number) {
  change(id, (p) => ({ ...p, tracks: p.tracks.filter((_, i) => i !== index) }));
}

/** Moves one track of a playlist to another place in it. */
export function moveInPlaylist(id: string, from: number, to: number) {
  change(id, (p) => {
    if (from === to || from < 0 || to < 0 || from >= p.tracks.length || to >= p.tracks.length) return p;
    const tracks = p.tracks.slice();
    const [moved] = tracks.splice(from, 1);
    tracks.splice(to, 0, moved);
    return { ...p, tracks };
  });
}

/** Moves a playlist up or down the list of playlists. */
export function movePlaylist(from: number, to: number) {
  if (from === to || from < 0 || to < 0 || from >= lists.length || to >= lists.length) return;
  const next = lists.slice();
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  keep(next);
}

/** The tracks the "Add to playlist" dialog is open for; null while it is closed. */
export const adding = $state({ tracks: null as Track[] | null });

export function askToAdd(tracks: readonly Track[]) {
  if (tracks.length > 0) adding.tracks = tracks.map((t) => $state.snapshot(t) as Track);
}
