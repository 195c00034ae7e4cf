/** Below this width the side panel lies over the content instead of beside it (as the pages' CSS has it). */
const PANEL_OVERLAYS = '(max-width: 1100px)';

export function panelOverlays(): boolean {
  return window.matchMedia(PANEL_OVERLAYS).matches;
}
