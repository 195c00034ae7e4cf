/** m:ss, or h:mm:ss from an hour up; unknown or broken values read as 0:00. */
export function formatTime(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) seconds = 0;
  const whole = Math.floor(seconds);
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  const s = whole % 60;
  const ss = String(s).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${ss}` : `${m}:${ss}`;
}

/** Name shown when a field of the catalogue is empty. */
export function orUnknown(text: string, fallback: string): string {
  return text.trim() === '' ? fallback : text;
}

const counts = new Intl.NumberFormat('en-US');

/** "1 track", "1,500 tracks". */
export function plural(count: number, one: string, many: string): string {
  return `${counts.format(count)} ${count === 1 ? one : many}`;
}

/**
 * A name set apart from the text around it, for plain-text places where no <bdi> can
 * go (the window title, spoken announcements): a right-to-left name then keeps its
 * place instead of pulling the separators and numbers next to it into its own order.
 */
export function isolate(name: string): string {
  return `\u2068${name}\u2069`;
}

/** The file name of a track id, for tracks the catalogue could not name. */
export function fileName(id: string): string {
  const slash = id.lastIndexOf('/');
  return slash < 0 ? id : id.slice(slash + 1);
}
