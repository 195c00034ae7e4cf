/** Reads a remembered value, falling back when it is missing or unreadable. */
export function load<T>(key: string, fallback: T): T {
  try {
    const text = localStorage.getItem(`quorvel.${key}`);
    return text === null ? fallback : (JSON.parse(text) as T);
  } catch {
    return fallback;
  }
}

export function save(key: string, value: unknown): void {
  try {
    localStorage.setItem(`quorvel.${key}`, JSON.stringify(value));
  } catch {
    /* storage full or disabled: remembering is a nicety */
  }
}
