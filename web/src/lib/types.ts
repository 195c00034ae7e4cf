// One playable track as the pages use it: a catalogue track or a dropped one.
export interface Track {
  id: string;
  title: string;
  artist: string;
  album: string;
  albumArtist: string;
  year: string;
  cover: string;
  url: string;
  /** Empty for dropped tracks: the quality route only reads the music folder. */
  qualityUrl: string;
  dropped?: boolean;
}

export interface Album {
  key: string;
  title: string;
  artist: string;
  year: string;
  cover: string;
  tracks: Track[];
}

export interface Artist {
  key: string;
  name: string;
  tracks: Track[];
  albums: Album[];
}

export type RepeatMode = 'off' | 'all' | 'one';

/** What the server knows of a library track beyond the list's names (its details route). */
export interface TrackDetails {
  trackNumber: number | null;
  trackTotal: number | null;
  discNumber: number | null;
  discTotal: number | null;
  genre: string;
  /** ReplayGain in dB, and the sample peaks (1 is full scale). */
  trackGain: number | null;
  trackPeak: number | null;
  albumGain: number | null;
  albumPeak: number | null;
  /** Seconds; null until probed, or when the file gave none. */
  duration: number | null;
  /** When the library first saw the file, as an ISO 8601 UTC time ('' when unknown). */
  firstSeen: string;
}

export type LevelMatching = 'off' | 'track' | 'album';
