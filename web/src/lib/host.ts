/**
 * The player window's host, when these pages run in it (absent in a plain browser).
 * The host puts `window.quorvelHost` in place before any script runs, with the state
 * it keeps for the pages; the pages post messages to it, and it calls
 * `quorvelHost.receive` with its own.
 */

export interface HostMessage {
  type: string;
  [key: string]: unknown;
}

interface HostGlobal {
  state?: Record<string, unknown>;
  settings?: Record<string, unknown>;
  receive?: (message: HostMessage) => void;
}

interface MessageHandler {
  postMessage(message: unknown): void;
}

type HostWindow = Window & {
  quorvelHost?: HostGlobal;
  webkit?: { messageHandlers?: { quorvel?: MessageHandler } };
};

const here = typeof window === 'undefined' ? undefined : (window as HostWindow);
const handler = here?.webkit?.messageHandlers?.quorvel;
const host = handler ? here?.quorvelHost : undefined;

/** True in the player window, false in a plain browser. */
export const inWindow = host !== undefined;

export function postToHost(message: HostMessage): void {
  try {
    handler?.postMessage(message);
  } catch {
    /* a value the engine cannot pass on: nothing to tell */
  }
}

const listeners = new Map<string, (message: HostMessage) => void>();

/** Handles the host's messages of one type. */
export function onHost(type: string, listener: (message: HostMessage) => void): void {
  listeners.set(type, listener);
}

/** The host's own settings as the page was loaded with them; null in a plain browser. */
export function hostSettingsAtLoad(): Readonly<Record<string, unknown>> | null {
  return host?.settings ?? null;
}

/** Tells the host the pages now take its messages; until then it keeps them. */
export function hostReady(): void {
  postToHost({ type: 'ready' });
}

if (host) {
  host.receive = (message) => {
    if (message && typeof message.type === 'string') listeners.get(message.type)?.(message);
  };
}

// ---- remembered state ----

const state = host ? (host.state ??= {}) : null;

/** The host's copy of the remembered state; null in a plain browser, where localStorage keeps it. */
export function hostState(): Readonly<Record<string, unknown>> | null {
  return state;
}

/** Keeps one value (anything JSON can hold; undefined forgets it) in the host's state. */
export function rememberInHost(key: string, value: unknown): void {
  if (!state) return;
  const text = JSON.stringify(value);
  if (text === undefined) {
    delete state[key];
    postToHost({ type: 'state', key, value: null });
    return;
  }
  // The copy posted is plain data, whatever the value was made of.
  const plain = JSON.parse(text) as unknown;
  state[key] = plain;
  postToHost({ type: 'state', key, value: plain });
}

// The first time in the window, what a browser at the same address remembered
// comes along, so nothing kept from before is lost.
if (state && Object.keys(state).length === 0) {
  try {
    for (let i = 0; i < localStorage.length; i++) {
      const name = localStorage.key(i);
      if (!name?.startsWith('quorvel.')) continue;
      const text = localStorage.getItem(name);
      if (text !== null) rememberInHost(name.slice('quorvel.'.length), JSON.parse(text));
    }
  } catch {
    /* unreadable storage: start afresh */
  }
}
