import type { Track } from './types';
import { ROUTES } from './routes';

/** A catalogue track with every field filled from a few given ones. */
export function track(fields: Partial<Track> & { id: string }): Track {
  return {
    title: '',
    artist: '',
    album: '',
    albumArtist: '',
    year: '',
    cover: '',
    url: `${ROUTES.media}?path=${encodeURIComponent(fields.id)}`,
    qualityUrl: `${ROUTES.quality}?path=${encodeURIComponent(fields.id)}`,
    ...fields,
  };
}
