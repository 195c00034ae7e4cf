// The player's keyboard shortcuts: which key press asks for what. They work wherever
// the focus is, except in a text field; a focused button keeps Enter, and a slider
// keeps its arrow keys.

export type Shortcut =
  | { do: 'play-pause' }
  | { do: 'seek'; by: number }
  | { do: 'scroll'; by: number }
  | { do: 'volume'; by: number }
  | { do: 'next' }
  | { do: 'previous' }
  | { do: 'search' }
  | { do: 'shortcuts' }
  | { do: 'back' }
  | { do: 'forward' }
  | { do: 'mute' }
  | { do: 'shuffle' }
  | { do: 'repeat' }
  | { do: 'queue' };

/** The parts of an element the rules look at (duck-typed, so tests need no DOM). */
interface Focused {
  tagName?: string;
  type?: string;
  isContentEditable?: boolean;
}

const notText = new Set(['range', 'checkbox', 'radio', 'button', 'submit', 'reset', 'color', 'file', 'image']);

/** Where typed keys are text: inputs that take text, text areas, lists to pick from, editable content. */
export function isTextField(target: unknown): boolean {
  const el = target as Focused | null;
  if (!el || typeof el.tagName !== 'string') return false;
  if (el.isContentEditable) return true;
  const tag = el.tagName.toUpperCase();
  if (tag === 'INPUT') return !notText.has((el.type ?? 'text').toLowerCase());
  return tag === 'TEXTAREA' || tag === 'SELECT';
}

function isSlider(target: unknown): boolean {
  const el = target as Focused | null;
  return !!el && el.tagName?.toUpperCase() === 'INPUT' && el.type?.toLowerCase() === 'range';
}

/** Rows scroll by about one track row per press. */
export const SCROLL_STEP = 40;

/** The shortcut a key press asks for, or null when the key is left to the page or the element. */
export function shortcutFor(
  event: Pick<KeyboardEvent, 'key' | 'altKey' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'target'>,
): Shortcut | null {
  if (event.ctrlKey || event.metaKey) return null;
  if (event.altKey) {
    if (event.key === 'ArrowLeft') return { do: 'back' };
    if (event.key === 'ArrowRight') return { do: 'forward' };
    return null;
  }
  if (isTextField(event.target)) return null;
  const arrow = event.key.startsWith('Arrow');
  if (arrow && isSlider(event.target)) return null;
  switch (event.key) {
    case ' ':
      return { do: 'play-pause' };
    case 'ArrowLeft':
    case 'ArrowRight': {
      const by = event.shiftKey ? 30 : 5;
      return { do: 'seek', by: event.key === 'ArrowLeft' ? -by : by };
    }
    case 'ArrowUp':
      return { do: 'scroll', by: -SCROLL_STEP };
    case 'ArrowDown':
      return { do: 'scroll', by: SCROLL_STEP };
    case '+':
    case '=':
      return { do: 'volume', by: 0.05 };
    case '-':
      return { do: 'volume', by: -0.05 };
    case 'n':
    case 'N':
      return { do: 'next' };
    case 'p':
    case 'P':
      return { do: 'previous' };
    case 'm':
    case 'M':
      return { do: 'mute' };
    case 's':
    case 'S':
      return { do: 'shuffle' };
    case 'r':
    case 'R':
      return { do: 'repeat' };
    case 'q':
    case 'Q':
      return { do: 'queue' };
    case '/':
      return { do: 'search' };
    case '?':
      return { do: 'shortcuts' };
    default:
      return null;
  }
}
