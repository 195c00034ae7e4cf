import { hostState, rememberInHost } from './host';

/** Reads a remembered value, falling back when it is missing or unreadable. */
export function load<T>(key: string, fallback: T): T {
  // In the player window the host keeps the state, whatever port the pages came from.
  const kept = hostState();
  if (kept) return key in kept ? (kept[key] as T) : fallback;
  try {
    const text = localStorage.getItem(`quorvel.${key}`);
    return text === null ? fallback : (JSON.parse(text) as T);
  } catch {
    return fallback;
  }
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
