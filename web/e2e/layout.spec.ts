import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { openPlayer } from './helpers';
import { sizes, views } from './views';

/**
 * The controls a listener cannot reach: shown, yet outside the window. A control in a
 * list that scrolls may lie below or above the window (scrolling brings it), never
 * beside it; any other control must lie wholly inside. Returns one line per control.
 */
function outOfReach(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const w = window.innerWidth;
    const h = window.innerHeight;
    const scrolls = (el: Element, axis: 'x' | 'y') => /(auto|scroll)/.test(getComputedStyle(el)[axis === 'x' ? 'overflowX' : 'overflowY']);
    const within = (el: Element, axis: 'x' | 'y') => {
      for (let up = el.parentElement; up; up = up.parentElement) if (scrolls(up, axis)) return true;
      return false;
    };
    const found: string[] = [];
    if (document.documentElement.scrollWidth > w) found.push(`the page is ${document.documentElement.scrollWidth} px wide`);
    const controls = document.querySelectorAll<HTMLElement>('button, input, select, a[href], [role="slider"], [tabindex]:not([tabindex="-1"])');
    for (const el of controls) {
      if (el.classList.contains('skip') || !el.checkVisibility({ visibilityProperty: true })) continue;
      const r = el.getBoundingClientRect();
      if (r.width <= 1 && r.height <= 1) continue; // spoken only
      const name = `${el.tagName.toLowerCase()} "${el.getAttribute('aria-label') ?? el.textContent?.trim().slice(0, 30) ?? ''}"`;
      const offX = r.left < -0.5 || r.right > w + 0.5;
      const offY = r.top < -0.5 || r.bottom > h + 0.5;
      if (offX && !within(el, 'x')) found.push(`${name} at x ${Math.round(r.left)}–${Math.round(r.right)}`);
      if (offY && !within(el, 'y')) found.push(`${name} at y ${Math.round(r.top)}–${Math.round(r.bottom)}`);
    }
    return found;
  });
}

for (const size of sizes) {
  test(`every view keeps its controls inside a ${size.width} × ${size.height} window`, async ({ page }) => {
    await page.setViewportSize(size);
    const found: string[] = [];
    for (const [name, reach] of views) {
      await openPlayer(page);
      await reach(page);
      found.push(...(await outOfReach(page)).map((line) => `${name}: ${line}`));
    }
    expect(found).toEqual([]);
  });
}

test.describe('a narrow window', () => {
  test.use({ viewport: { width: 360, height: 640 } });

  test('the side bar is a menu that closes on a choice, a click beside it and Esc', async ({ page }) => {
    await openPlayer(page);
    const nav = page.getByRole('navigation', { name: 'Library' });
    const menu = page.getByRole('button', { name: 'Library views' });
    await expect(nav).toBeHidden();
    await menu.click();
    await expect(menu).toHaveAttribute('aria-expanded', 'true');
    await nav.getByRole('button', { name: 'Tracks', exact: true }).click();
    await expect(nav).toBeHidden();
    await expect(page.getByRole('table', { name: 'All tracks' })).toBeVisible();
    await menu.click();
    await page.mouse.click(340, 300);
    await expect(nav).toBeHidden();
    await menu.click();
    await page.keyboard.press('Escape');
    await expect(nav).toBeHidden();
    await expect(menu).toBeFocused();
  });

  test('play, seek and volume stay in reach, and the panel lies over the view between the bars', async ({ page }) => {
    await openPlayer(page);
    await page.getByRole('button', { name: /^Slow Tides by/ }).click();
    await page.getByRole('button', { name: 'Play album' }).click();
    const bar = page.getByRole('contentinfo', { name: 'Player' });
    for (const control of [bar.getByRole('button', { name: 'Pause' }), bar.getByRole('slider', { name: 'Seek' }), bar.getByRole('slider', { name: 'Volume' })])
      await expect(control).toBeInViewport({ ratio: 1 });
    await bar.getByRole('button', { name: 'Queue', exact: true }).click();
    const panel = page.getByRole('complementary');
    const [p, b] = await Promise.all([panel.boundingBox(), bar.boundingBox()]);
    expect(p!.y + p!.height).toBeLessThanOrEqual(b!.y + 0.5);
    expect(p!.width).toBeLessThanOrEqual(360);
  });
});
