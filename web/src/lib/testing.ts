import type { Track } from './types';

/** A catalogue track with every field filled from a few given ones. */
export function track(fields: Partial<Track> & { id: string }): Track {
  return {
    title: '',
    artist: '',
    album: '',
    albumArtist: '',
    year: '',
    cover: '',
    url: `/api/simulation/media?path=${encodeURIComponent(fields.id)}`,
    qualityUrl: `/api/simulation/quality?path=${encodeURIComponent(fields.id)}`,
    ...fields,
  };
}
