/**
 * What the keyboard and the mouse's own Back and Forward buttons do anywhere in the
 * pages. Escape first closes what is open over the view, one thing per press; the
 * shortcuts `keys.ts` names then act on the player, the view and the history.
 */
import { app, back, closePanel, forward, setQuery, togglePanel } from './app.svelte';
import { cycleRepeat, next, player, previous, seekBy, setVolume, toggleMute, togglePlay, toggleShuffle } from './player.svelte';
import { shortcutFor } from './keys';
import { panelOverlays } from './layout';

/** The parts of the page the keys reach. */
export interface KeyTargets {
  search(): HTMLInputElement;
  /** The side bar's menu of a narrow window. */
  menuOpen(): boolean;
  closeMenu(): void;
  /** The scroller of the view on screen. */
  viewScroller(): HTMLElement | null;
  openShortcuts(): void;
}

export function dispatchKey(event: KeyboardEvent, targets: KeyTargets) {
  if (event.defaultPrevented) return;
  const search = targets.search();
  if (event.key === 'Escape' && event.target === search) {
    setQuery('');
    search.blur();
    return;
  }
  if (event.key === 'Escape' && targets.menuOpen()) {
    targets.closeMenu();
    return;
  }
  if (event.key === 'Escape' && app.panelOpen && panelOverlays()) {
    closePanel();
    return;
  }
  // A modal dialog keeps every key for itself.
  if (document.querySelector('dialog[open]')) return;
  const shortcut = shortcutFor(event);
  if (!shortcut) return;
  // Taken before the focused button sees it, so Space never presses the button.
  event.preventDefault();
  switch (shortcut.do) {
    case 'play-pause':
      return togglePlay();
    case 'seek':
      return seekBy(shortcut.by);
    case 'scroll':
      return targets.viewScroller()?.scrollBy({ top: shortcut.by });
    case 'volume':
      return setVolume(player.volume + shortcut.by);
    case 'next':
      return next();
    case 'previous':
      return previous();
    case 'search':
      search.focus();
      return search.select();
    case 'shortcuts':
      return targets.openShortcuts();
    case 'back':
      return back();
    case 'forward':
      return forward();
    case 'mute':
      return toggleMute();
    case 'shuffle':
      return toggleShuffle();
    case 'repeat':
      return cycleRepeat();
    case 'queue':
      return togglePanel('queue');
  }
}

/** The mouse's own Back and Forward buttons. */
export function dispatchMouseUp(event: MouseEvent) {
  if (event.button !== 3 && event.button !== 4) return;
  event.preventDefault();
  if (event.button === 3) back();
  else forward();
}
