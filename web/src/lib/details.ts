import type { LevelMatching, Track, TrackDetails } from './types';
import { compareText } from './sort';
import { plural } from './format';

export type DetailsById = ReadonlyMap<string, TrackDetails>;
/** As much of the details as an album's order reads. */
export type OrderById = ReadonlyMap<string, Pick<TrackDetails, 'discNumber' | 'trackNumber'>>;

export interface DetailsAnswer {
  details: Map<string, TrackDetails>;
  /** Durations the server is still probing; asked again while there are any. */
  pending: number;
}

const numberOr = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const wholeOr = (v: unknown) => (typeof v === 'number' && Number.isInteger(v) && v >= 0 ? v : null);

/** The details document by track id, tolerating missing or odd fields. */
export function readDetails(document: unknown): DetailsAnswer {
  const details = new Map<string, TrackDetails>();
  const doc = document as { tracks?: unknown; durationsPending?: unknown } | null;
  const tracks = doc?.tracks;
  if (tracks && typeof tracks === 'object' && !Array.isArray(tracks)) {
    for (const [id, raw] of Object.entries(tracks as Record<string, unknown>)) {
      if (!raw || typeof raw !== 'object') continue;
      const t = raw as Record<string, unknown>;
      const duration = numberOr(t.duration);
      details.set(id, {
        trackNumber: wholeOr(t.trackNumber),
        trackTotal: wholeOr(t.trackTotal),
        discNumber: wholeOr(t.discNumber),
        discTotal: wholeOr(t.discTotal),
        genre: typeof t.genre === 'string' ? t.genre.trim() : '',
        trackGain: numberOr(t.trackGain),
        trackPeak: numberOr(t.trackPeak),
        albumGain: numberOr(t.albumGain),
        albumPeak: numberOr(t.albumPeak),
        duration: duration !== null && duration >= 0 ? duration : null,
        firstSeen: typeof t.firstSeen === 'string' ? t.firstSeen : '',
      });
    }
  }
  return { details, pending: wholeOr(doc?.durationsPending) ?? 0 };
}

const discFolder = /^(?:disc|cd)\s*(\d+)$/i;

/**
 * The disc a track is on: its disc tag, else the number of a "CD2" or "Disc 2" folder
 * it sits in (the album folder folds those in), else the first.
 */
export function discOf(track: Track, details: OrderById): number {
  const tagged = details.get(track.id)?.discNumber;
  if (tagged !== null && tagged !== undefined && tagged > 0) return tagged;
  return discOfFolder(track.id, track.id.lastIndexOf('/'));
}

/** The number of the innermost "CD2" or "Disc 2" folder among the folders of `id` before `end`, else 1. */
function discOfFolder(id: string, end: number): number {
  while (end >= 0) {
    const start = end > 0 ? id.lastIndexOf('/', end - 1) : -1;
    const found = discFolder.exec(id.slice(start + 1, end).trim());
    if (found) return Number(found[1]);
    end = start;
  }
  return 1;
}

/** An album's order by its tags (disc, then track, then the file's name): the places of `tracks` in it. */
export function albumOrder(tracks: Track[], details: OrderById): number[] {
  // An album's tracks mostly share one folder: its disc is read once.
  let folder = '';
  let folderDisc = 1;
  const keyed = tracks.map((track, index) => {
    const id = track.id;
    const slash = id.lastIndexOf('/');
    const own = details.get(id);
    let disc = own?.discNumber ?? 0;
    if (!(disc > 0)) {
      if (slash !== folder.length || !id.startsWith(folder)) {
        folder = id.slice(0, slash);
        folderDisc = discOfFolder(id, slash);
      }
      disc = folderDisc;
    }
    return { index, disc, number: own?.trackNumber ?? null, name: id.slice(slash + 1) };
  });
  keyed.sort(
    (a, b) =>
      a.disc - b.disc ||
      // Untagged tracks follow the numbered ones of their disc.
      (a.number ?? Infinity) - (b.number ?? Infinity) ||
      compareText(a.name, b.name) ||
      a.index - b.index,
  );
  return keyed.map((k) => k.index);
}

export function inAlbumOrder(tracks: Track[], details: OrderById): Track[] {
  return albumOrder(tracks, details).map((i) => tracks[i]);
}

/** The discs an album's tracks (in album order) are on, when more than one: where each starts. */
export function discStarts(tracks: Track[], details: OrderById): { disc: number; start: number }[] {
  const starts: { disc: number; start: number }[] = [];
  tracks.forEach((track, index) => {
    const disc = discOf(track, details);
    if (starts.length === 0 || starts[starts.length - 1].disc !== disc) starts.push({ disc, start: index });
  });
  return starts.length > 1 ? starts : [];
}

export function durationOf(track: Track, details: DetailsById): number | null {
  return details.get(track.id)?.duration ?? null;
}

/** The summed length of the tracks, and whether every one of them is known. */
export function totalDuration(tracks: readonly Track[], details: DetailsById): { seconds: number; complete: boolean } {
  let seconds = 0;
  let complete = true;
  for (const track of tracks) {
    const d = details.get(track.id)?.duration;
    if (d === null || d === undefined) complete = false;
    else seconds += d;
  }
  return { seconds, complete };
}

/** A total length in words: "48 min", "1 hr 3 min", "under a minute"; rounded to the minute. */
export function formatTotal(seconds: number): string {
  const minutes = Math.round(Math.max(0, Number.isFinite(seconds) ? seconds : 0) / 60);
  if (minutes < 1) return seconds > 0 ? '1 min' : '0 min';
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  return h === 0 ? `${m} min` : m === 0 ? `${h} hr` : `${h} hr ${m} min`;
}

/** A list's total for a header: '' while none is known; "about" while some are missing. */
export function totalLabel(tracks: readonly Track[], details: DetailsById): string {
  const { seconds, complete } = totalDuration(tracks, details);
  if (seconds === 0) return '';
  return complete ? formatTotal(seconds) : `over ${formatTotal(seconds)}`;
}

/** "12 tracks · 48 min" for a list's header; the count alone until a duration is known. */
export function tracksAndTotal(tracks: readonly Track[], details: DetailsById): string {
  const total = totalLabel(tracks, details);
  return plural(tracks.length, 'track', 'tracks') + (total ? ` · ${total}` : '');
}

/**
 * The most a track is made louder, whatever its tags say: a peak tag that lies low
 * would otherwise let a damaged or hostile file be raised far past full scale.
 */
const MOST_BOOST_DB = 15;

/**
 * The factor the track's sound is scaled by for level matching: its ReplayGain (the
 * album's, or the track's where the album has none, and the other way round), held
 * down so that its peak stays at full scale at most. Without a known peak nothing is
 * made louder, since nothing says it would not clip. Untagged tracks play as they are.
 */
export function levelFactor(details: TrackDetails | undefined, mode: LevelMatching): number {
  if (!details || mode === 'off') return 1;
  const [gain, peak] =
    mode === 'album'
      ? details.albumGain !== null
        ? [details.albumGain, details.albumPeak]
        : [details.trackGain, details.trackPeak]
      : details.trackGain !== null
        ? [details.trackGain, details.trackPeak]
        : [details.albumGain, details.albumPeak];
  if (gain === null) return 1;
  const factor = 10 ** (Math.min(gain, MOST_BOOST_DB) / 20);
  const ceiling = peak !== null && peak > 0 ? 1 / peak : 1;
  return Math.min(factor, ceiling);
}

/** Genres by name (case-blind), each with its tracks in the given order; untagged tracks left out. */
export function groupGenres(tracks: Track[], details: DetailsById): { key: string; name: string; tracks: Track[] }[] {
  const byKey = new Map<string, { key: string; name: string; tracks: Track[] }>();
  for (const track of tracks) {
    const name = details.get(track.id)?.genre ?? '';
    if (name === '') continue;
    const key = name.toLowerCase();
    const genre = byKey.get(key);
    if (genre) genre.tracks.push(track);
    else byKey.set(key, { key, name, tracks: [track] });
  }
  return [...byKey.values()].sort((a, b) => compareText(a.name, b.name));
}

/** The tracks newest first by when the library first saw them; ties keep the given order. */
export function recentlyAdded(tracks: Track[], details: DetailsById): Track[] {
  const seen = (t: Track) => details.get(t.id)?.firstSeen ?? '';
  const indexed = tracks.map((track, index) => ({ track, index, seen: seen(track) }));
  indexed.sort((a, b) => (a.seen < b.seen ? 1 : a.seen > b.seen ? -1 : a.index - b.index));
  return indexed.map((e) => e.track);
}
