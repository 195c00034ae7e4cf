import { hostState, rememberInHost } from './host';
import { checkedRemembered } from './remembered';

/** The value kept for `key` as it was written; undefined when there is none or it cannot be read. */
function readKept(key: string): unknown {
  // In the player window the host keeps the state, whatever port the pages came from.
  const kept = hostState();
  if (kept) return kept[key];
  try {
    const text = localStorage.getItem(`quorvel.${key}`);
    return text === null ? undefined : (JSON.parse(text) as unknown);
  } catch {
    console.warn(`Remembered ${key} left out: it cannot be read`);
    return undefined;
  }
}

/**
 * Reads a remembered value, its parts of the wrong form left out; falls back when it
 * is missing, unreadable or of the wrong form as a whole.
 */
export function load<T>(key: string, fallback: T): T {
  const value = readKept(key);
  if (value === undefined) return fallback;
  const checked = checkedRemembered(key, value);
  return checked === undefined ? fallback : (checked as T);
}

export function save(key: string, value: unknown): void {
  if (hostState()) {
    rememberInHost(key, value);
    return;
  }
  try {
    localStorage.setItem(`quorvel.${key}`, JSON.stringify(value));
  } catch {
    /* storage full or disabled: remembering is a nicety */
  }
}

/** A remembered list as a list, whatever was kept in its place. */
export function listOf(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}
