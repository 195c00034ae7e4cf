/**
 * The form of each value the pages remember. What is read back (the window's
 * host, or the browser's storage, both editable by hand) is checked field by
 * field: a value of another form is left out alone, with a warning, and the
 * reader's default takes its place, so no remembered value can keep the pages
 * from opening. Keys not named here are taken as they are.
 */

type Checked = { ok: true; value: unknown } | { ok: false };
type Check = (value: unknown, where: string) => Checked;

const kept = (value: unknown): Checked => ({ ok: true, value });
const leftOut: Checked = { ok: false };

function kindOf(value: unknown): string {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'a list';
  switch (typeof value) {
    case 'object':
      return 'an object';
    case 'string':
      return 'a text';
    case 'boolean':
      return 'true or false';
    case 'number':
      return 'a number';
    default:
      return 'a value';
  }
}

function warn(where: string, value: unknown, wanted: string) {
  console.warn(`Remembered ${where} left out: ${kindOf(value)} where ${wanted} belongs`);
}

function plain(wanted: string, fits: (value: unknown) => boolean): Check {
  return (value, where) => {
    if (fits(value)) return kept(value);
    warn(where, value, wanted);
    return leftOut;
  };
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const number = plain('a number', (v) => typeof v === 'number' && Number.isFinite(v));
const flag = plain('true or false', (v) => typeof v === 'boolean');
const text = plain('a text', (v) => typeof v === 'string');
const oneOf = (...names: string[]) =>
  plain(names.map((n) => `"${n}"`).join(', '), (v) => typeof v === 'string' && names.includes(v));

/** An object whose named fields are checked one by one, each wrong one left out alone. */
function fields(shape: Record<string, Check>): Check {
  return (value, where) => {
    if (!isObject(value)) {
      warn(where, value, 'an object');
      return leftOut;
    }
    const out: Record<string, unknown> = {};
    for (const [key, field] of Object.entries(value)) {
      const check = shape[key];
      if (!check) {
        out[key] = field;
        continue;
      }
      const checked = check(field, `${where}.${key}`);
      if (checked.ok) out[key] = checked.value;
    }
    return kept(out);
  };
}

/** A list whose entries are checked one by one, each wrong one left out alone. */
function listOf(entry: Check): Check {
  return (value, where) => {
    if (!Array.isArray(value)) {
      warn(where, value, 'a list');
      return leftOut;
    }
    const out: unknown[] = [];
    value.forEach((item, i) => {
      const checked = entry(item, `${where}[${i}]`);
      if (checked.ok) out.push(checked.value);
    });
    return kept(out);
  };
}

const TRACK_TEXTS = ['title', 'artist', 'album', 'albumArtist', 'year', 'cover', 'qualityUrl'] as const;

/**
 * A track needs its id and address to be played; its names are texts, a missing or
 * wrong one read as empty (every view reads them as texts).
 */
const track: Check = (value, where) => {
  if (!isObject(value) || typeof value.id !== 'string' || typeof value.url !== 'string') {
    warn(where, value, 'a track with its id and address');
    return leftOut;
  }
  const out: Record<string, unknown> = { ...value };
  for (const key of TRACK_TEXTS) {
    if (key in value && typeof value[key] !== 'string') warn(`${where}.${key}`, value[key], 'a text');
    if (typeof value[key] !== 'string') out[key] = '';
  }
  if ('dropped' in value && typeof value.dropped !== 'boolean') {
    warn(`${where}.dropped`, value.dropped, 'true or false');
    delete out.dropped;
  }
  return kept(out);
};
const tracks = listOf(track);

const CHECKS: Record<string, Check> = {
  settings: fields({
    volume: number,
    muted: flag,
    shuffle: flag,
    repeat: oneOf('off', 'all', 'one'),
    levelMatching: oneOf('off', 'track', 'album'),
  }),
  queue: fields({ tracks, current: number }),
  queueCurrent: number,
  position: number,
  dropped: tracks,
  wholeLibrary: flag,
  view: text,
  playlists: listOf(fields({ id: text, name: text, tracks })),
};

/** The names every remembered key must have, for tests and readers alike. */
export const REMEMBERED_KEYS = Object.keys(CHECKS);

/**
 * The remembered value of `key` as the pages may use it, its wrong parts left out;
 * undefined when the whole value is of the wrong form.
 */
export function checkedRemembered(key: string, value: unknown): unknown {
  const check = CHECKS[key];
  if (!check) return value;
  const checked = check(value, key);
  return checked.ok ? checked.value : undefined;
}
