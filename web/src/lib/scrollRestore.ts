/**
 * Back and Forward bring a view back where it was scrolled to. Its rows and their
 * sizes settle over the first frames, so the place is set again until it holds, or
 * until the listener scrolls or leaves. Meanwhile the place being restored is what
 * the history keeps, so leaving or reloading at once does not lose it.
 */
import { tick } from 'svelte';

let restoring: { top: number } | null = null;
/** What the listener does to scroll or leave by hand; the restoring gives way to it. */
const LISTENER_SCROLLS = ['wheel', 'touchmove', 'keydown', 'pointerdown'] as const;
/** Frames in a row the place must hold, and how long it is tried for at most. */
const FRAMES_HELD = 3;
const TRY_FOR_MS = 2000;

/** The place being restored, while it is: what the history keeps for the view. */
export function restoringTop(): number | null {
  return restoring?.top ?? null;
}

/** Scrolls the view's scroller to `top` until it holds there, for as long as `stillShown` says the view is on screen. */
export function restoreScroll(top: number, scroller: () => HTMLElement | null, stillShown: () => boolean) {
  const attempt = { top };
  restoring = attempt;
  const until = performance.now() + TRY_FOR_MS;
  let held = 0;
  const stop = () => {
    if (restoring === attempt) restoring = null;
    for (const type of LISTENER_SCROLLS) window.removeEventListener(type, stop, true);
  };
  for (const type of LISTENER_SCROLLS) window.addEventListener(type, stop, true);
  const place = () => {
    if (restoring !== attempt || !stillShown()) return stop();
    const element = scroller();
    if (element) {
      if (Math.abs(element.scrollTop - top) < 1) held++;
      else {
        held = 0;
        element.scrollTop = top;
      }
    }
    if (held < FRAMES_HELD && performance.now() < until) requestAnimationFrame(place);
    else stop();
  };
  tick().then(() => requestAnimationFrame(place));
}
