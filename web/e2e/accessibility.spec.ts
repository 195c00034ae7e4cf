import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { audio, openPlayer } from './helpers';
import { sizes, views } from './views';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

/** The serious and critical axe-core findings on the page as it is now, one line each. */
async function violations(page: Page): Promise<string[]> {
  await page.evaluate(axeSource);
  const found = await page.evaluate(async () => {
    const result = await (window as unknown as { axe: { run: (o: object) => Promise<{ violations: { id: string; impact: string; nodes: { target: string[]; failureSummary: string }[] }[] }> } }).axe.run({ resultTypes: ['violations'] });
    return result.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .flatMap((v) => v.nodes.map((n) => `${v.impact} ${v.id}: ${n.target.join(' ')} — ${n.failureSummary.split('\n').slice(1, 2).join('')}`));
  });
  return found;
}

for (const scheme of ['light', 'dark'] as const) {
  // The layout's sizes, 800 px (just past where the side bar comes back) and a wide window.
  for (const { width, height } of [...sizes, { width: 800, height: 800 }, { width: 1400, height: 800 }]) {
    test(`no serious or critical axe-core findings, ${scheme}, ${width} × ${height}`, async ({ page }) => {
      await page.emulateMedia({ colorScheme: scheme, reducedMotion: 'reduce' });
      await page.setViewportSize({ width, height });
      const found: string[] = [];
      for (const [name, reach] of views) {
        await openPlayer(page);
        await reach(page);
        found.push(...(await violations(page)).map((v) => `${name}: ${v}`));
      }
      expect(found).toEqual([]);
    });
  }
}

test('the focus stays in the queue after a removal, and seek keys move by seconds', async ({ page }) => {
  await openPlayer(page);
  await page.getByRole('button', { name: /^Slow Tides by/ }).click();
  await page.getByRole('button', { name: 'Play album' }).click();
  await page.getByRole('button', { name: 'Queue', exact: true }).last().click();
  const queue = page.getByRole('list', { name: 'Queue' });
  await queue.getByRole('listitem').nth(1).getByRole('button', { name: 'Remove from queue' }).click();
  await expect(queue.getByRole('listitem')).toHaveCount(1);
  await expect(queue.getByRole('button', { name: 'Remove from queue' })).toBeFocused();

  await expect.poll(async () => (await audio(page)).time).toBeGreaterThan(0.2);
  const seek = page.getByRole('slider', { name: 'Seek' });
  await seek.focus();
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  await expect.poll(async () => (await audio(page)).time).toBeGreaterThan(9);
});

test('every row of the album grid is labelled', async ({ page }) => {
  await page.setViewportSize({ width: 800, height: 800 });
  await openPlayer(page);
  const rows = page.getByRole('region', { name: 'Albums' }).getByRole('list');
  expect(await rows.count()).toBeGreaterThan(1);
  for (const row of await rows.all()) await expect(row).toHaveAttribute('aria-label', /^Albums/);
});
