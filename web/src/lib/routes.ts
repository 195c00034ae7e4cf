/**
 * Every route's address: the one list of them. The server's build reads these lines
 * too (CMake makes its `generated/routes.h` from them), so keep each entry on a line
 * of its own, `  name: '/path',`.
 */
export const ROUTES = {
  startPage: '/base.html',
  api: '/api/',
  tracks: '/api/simulation/tracks',
  trackChanges: '/api/simulation/tracks/changes',
  media: '/api/simulation/media',
  quality: '/api/simulation/quality',
  cover: '/api/simulation/cover',
  drop: '/api/simulation/drop',
  dropMedia: '/api/simulation/drop-media',
  dropCover: '/api/simulation/drop-cover',
  dropRemove: '/api/simulation/drop-remove',
  research: '/api/radio-wiki/search',
  outputs: '/api/audio/outputs',
  details: '/api/library/details',
} as const;
