/** What the main area shows. */
export type View =
  | { name: 'albums' }
  | { name: 'album'; key: string }
  | { name: 'artists'; key: string | null }
  | { name: 'tracks' }
  | { name: 'genres'; key: string | null }
  | { name: 'recent' }
  | { name: 'playlists'; key: string | null }
  | { name: 'dropped' };

// Each view has an address in the page's fragment (#/album/…), so a reload or the
// history keeps the view the listener was on.

export function hashOf(view: View): string {
  switch (view.name) {
    case 'album':
      return `#/album/${encodeURIComponent(view.key)}`;
    case 'artists':
    case 'genres':
    case 'playlists':
      return view.key === null ? `#/${view.name}` : `#/${view.name}/${encodeURIComponent(view.key)}`;
    default:
      return `#/${view.name}`;
  }
}

/** The view an address names; anything unreadable is the album grid. */
export function viewOf(hash: string): View {
  const [, name = '', ...rest] = hash.replace(/^#/, '').split('/');
  let key: string | null = null;
  if (rest.length > 0) {
    try {
      key = decodeURIComponent(rest.join('/'));
    } catch {
      key = null;
    }
  }
  if (name === 'album' && key !== null) return { name: 'album', key };
  if (name === 'artists' || name === 'genres' || name === 'playlists') return { name, key };
  if (name === 'tracks' || name === 'dropped' || name === 'recent') return { name };
  return { name: 'albums' };
}

export function sameView(a: View, b: View): boolean {
  return hashOf(a) === hashOf(b);
}
