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
