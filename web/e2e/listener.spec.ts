import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { audio, openPlayer, playsPast } from './helpers';

// What a new listener met, one case per fault: the grouping of albums, shuffle, the
// keyboard, a library cut short, covers, small windows, names in other scripts, the
// history of views and the quality badge.

const layoutsUrl = () => process.env.QUORVEL_LAYOUTS_URL;
const largeUrl = () => process.env.QUORVEL_LARGE_URL;

const grid = (page: Page) => page.getByRole('region', { name: 'Albums' });
const queueItems = (page: Page) => page.getByRole('list', { name: 'Queue' }).getByRole('listitem');
const scrollerTop = (page: Page) => page.locator('[data-view-scroller]').evaluate((el) => el.scrollTop);

async function openQueue(page: Page) {
  await page.getByRole('contentinfo', { name: 'Player' }).getByRole('button', { name: 'Queue', exact: true }).click();
}

test.describe('albums and names', () => {
  test('same-titled albums of two acts stay apart, their discs together', async ({ page }) => {
    test.skip(!layoutsUrl(), 'needs the servers of the global set-up');
    await openPlayer(page, layoutsUrl());
    await expect(grid(page).getByRole('button', { name: /^Greatest Hits by Act A$/ })).toBeVisible();
    await grid(page).getByRole('button', { name: /^Greatest Hits by Act B$/ }).click();
    // CD1 and Disc 2 are one album, and the disc without a picture shows the album's.
    await expect(page.getByRole('region', { name: 'Album' })).toContainText('Act B · 2001 · 2 tracks');
    await page.getByRole('button', { name: 'Play Last Light' }).click();
    const bar = page.getByRole('contentinfo', { name: 'Player' });
    await expect(bar.locator('img')).toHaveAttribute('src', /cover\?path=Rock%2FAct%20B/);
  });

  test('a right-to-left name keeps its place beside the numbers', async ({ page }) => {
    test.skip(!layoutsUrl(), 'needs the servers of the global set-up');
    await openPlayer(page, layoutsUrl());
    const card = grid(page).getByRole('listitem').filter({ hasText: 'حبيبي' });
    // Isolated, the name cannot pull " · 1970" into its own direction.
    await expect(card.locator('.sub bdi')).toHaveText('فيروز');
    await card.getByRole('button', { name: /^حبيبي by/ }).click();
    const hero = page.getByRole('region', { name: 'Album' });
    await expect(hero.locator('p bdi')).toHaveText('فيروز');
    await expect(hero.getByRole('heading', { level: 1 })).toHaveAttribute('dir', 'auto');
  });

  test('a loose file is "Unknown Artist" in every list and in the search', async ({ page }) => {
    await openPlayer(page);
    await expect(grid(page).getByRole('button', { name: /by Unknown Artist$/ })).toBeVisible();
    await page.getByRole('button', { name: 'Tracks', exact: true }).click();
    const row = page.getByRole('table', { name: 'All tracks' }).getByRole('row').filter({ hasText: 'Top Song' });
    await expect(row.getByRole('cell', { name: 'Unknown Artist' })).toBeVisible();
    await page.getByRole('searchbox', { name: 'Search the library' }).fill('unknown');
    await expect(page.getByRole('table', { name: 'Matching tracks' }).getByRole('cell', { name: 'Top Song', exact: true })).toBeVisible();
  });

  test('a library cut at the walk\'s limit says so calmly, and a whole one does not', async ({ page }) => {
    test.skip(!largeUrl(), 'needs the servers of the global set-up');
    await openPlayer(page);
    await expect(page.getByTestId('library-limit')).toHaveCount(0);
    await openPlayer(page, largeUrl());
    await expect(page.getByText('1,500 tracks')).toBeVisible();
    const note = page.getByTestId('library-limit');
    await expect(note).toContainText('up to about 1,500 files');
    await expect(note.getByRole('button', { name: 'Show the whole library' })).toBeVisible();
  });

  test('the search summary counts every album that matched, not the cards shown', async ({ page }) => {
    test.skip(!largeUrl(), 'needs the servers of the global set-up');
    await openPlayer(page, largeUrl());
    await page.getByRole('searchbox', { name: 'Search the library' }).fill('act 00');
    // Ten tracks to an album folder, so the counts go together.
    const summary = page.getByRole('status').filter({ hasText: /tracks · / });
    await expect(summary).toHaveText(/^[\d,]+ tracks · \d+ albums$/);
    const [tracks, albums] = ((await summary.textContent()) ?? '').match(/[\d,]+/g)!.map((n) => Number(n.replace(',', '')));
    expect(albums).toBeGreaterThan(12);
    expect(albums).toBe(tracks / 10);
  });
});

test.describe('playing', () => {
  test('shuffle plays every track asked for and marks none as played', async ({ page }) => {
    // The fixture's tracks last a second; held back, none ends while the queue is read.
    // Dropped files that other tests store on the same server are held back too.
    await page.route(/\/api\/simulation\/(drop-)?media\?/, () => {});
    await openPlayer(page);
    await grid(page).getByRole('button', { name: /^Signal Fires by/ }).click();
    await page.getByRole('button', { name: 'Shuffle album' }).click();
    await openQueue(page);
    await expect(queueItems(page)).toHaveCount(4);
    await expect(queueItems(page).first()).toHaveAttribute('aria-current', 'true');
    await expect(page.locator('.queue .item.played')).toHaveCount(0);
    // "Shuffle all" takes the whole library the same way.
    await page.getByRole('button', { name: 'Albums', exact: true }).click();
    await page.getByRole('button', { name: /^Shuffle all/ }).click();
    const total = Number((await page.locator('.top-side .count').innerText()).replace(/\D/g, ''));
    await expect(queueItems(page)).toHaveCount(total);
    await expect(queueItems(page).first()).toHaveAttribute('aria-current', 'true');
    await expect(page.locator('.queue .item.played')).toHaveCount(0);
  });

  test('Space plays and pauses after any click; a focused button keeps Enter', async ({ page }) => {
    await openPlayer(page);
    await grid(page).getByRole('button', { name: /^Slow Tides by/ }).click();
    await page.getByRole('button', { name: 'Play album' }).click();
    await playsPast(page, 0.3);
    const bar = page.getByRole('contentinfo', { name: 'Player' });
    const shuffle = bar.getByRole('button', { name: 'Shuffle', exact: true });
    const clicks: [string, () => Promise<void>][] = [
      ['Play album', () => page.getByRole('button', { name: 'Play album' }).click()],
      ['Next track', () => bar.getByRole('button', { name: 'Next track' }).click()],
      ['Shuffle', () => shuffle.click()],
      ['Tracks in the sidebar', () => page.getByRole('button', { name: 'Tracks', exact: true }).click()],
    ];
    for (const [what, click] of clicks) {
      await click();
      await playsPast(page, 0.2);
      const before = await audio(page);
      const shuffled = await shuffle.getAttribute('aria-pressed');
      await page.keyboard.press(' ');
      await expect.poll(async () => (await audio(page)).paused, { message: `Space after clicking ${what}` }).toBe(true);
      // Nothing else happened: the same track, not started again, shuffle as it was.
      const after = await audio(page);
      expect(after.src, what).toBe(before.src);
      expect(after.time, what).toBeGreaterThanOrEqual(before.time);
      await expect(shuffle).toHaveAttribute('aria-pressed', shuffled!);
      await page.keyboard.press(' ');
      await expect.poll(async () => (await audio(page)).paused).toBe(false);
    }
    await expect(page.getByRole('table', { name: 'All tracks' })).toBeVisible();
    // Enter still presses the focused button.
    await page.getByRole('button', { name: 'Albums', exact: true }).focus();
    await page.keyboard.press('Enter');
    await expect(page.getByRole('heading', { name: 'Albums' })).toBeVisible();
    // And typing a space in the search box is only typing.
    await page.keyboard.press('/');
    await page.keyboard.type('long tone');
    await expect(page.getByRole('searchbox', { name: 'Search the library' })).toHaveValue('long tone');
    expect((await audio(page)).paused).toBe(false);
  });

  test('the covers show in Now playing and the bar even when already cached', async ({ page }) => {
    await openPlayer(page);
    // The grid has loaded the album's picture, so the bar and the panel get it from the cache.
    const card = grid(page).getByRole('button', { name: /^Northern Lights by/ });
    await expect.poll(() => card.locator('img').evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBeGreaterThan(0);
    await card.click();
    await page.getByRole('button', { name: 'Play album' }).click();
    await expect(page.getByRole('complementary')).toBeVisible();
    const bar = page.getByRole('contentinfo', { name: 'Player' });
    const showsPicture = async () => {
      for (const where of [bar, page.getByRole('complementary')]) {
        await expect(where.locator('img.loaded')).toHaveCount(1);
        await expect(where.locator('.placeholder')).toHaveCount(0);
      }
    };
    await showsPicture();
    // Ember has no picture of its own; its album has.
    await page.getByRole('button', { name: 'Albums', exact: true }).click();
    await grid(page).getByRole('button', { name: /^Signal Fires by/ }).click();
    await page.getByRole('button', { name: 'Play Ember' }).click();
    await expect(bar).toContainText('Ember');
    await showsPicture();
  });

  test('the quality badge reads as a listener expects and shows whole in the bar', async ({ page }) => {
    await openPlayer(page);
    await page.getByRole('searchbox', { name: 'Search the library' }).fill('low hum');
    await page.getByRole('button', { name: 'Play Low Hum' }).click();
    const badge = page.getByTestId('bar-quality');
    await expect(badge).toHaveText('PCM · 16-bit · 48 kHz · 1,536 kbps');
    await expect(page.getByTestId('quality-mark')).toHaveText('Lossless');
    expect(await badge.evaluate((el) => el.scrollWidth <= el.clientWidth && el.scrollHeight <= el.clientHeight + 1)).toBe(true);
  });
});

test.describe('small windows and the history', () => {
  test.use({ viewport: { width: 800, height: 600 } });

  test('the side panel closes on a click beside it and on Esc', async ({ page }) => {
    await openPlayer(page);
    const toggle = page.getByRole('contentinfo', { name: 'Player' }).getByRole('button', { name: 'Now playing' });
    const panel = page.getByRole('complementary');
    await toggle.click();
    await expect(panel).toBeVisible();
    await page.getByRole('heading', { name: 'Albums' }).click();
    await expect(panel).toHaveCount(0);
    await toggle.click();
    await expect(panel).toBeVisible();
    await page.keyboard.press('Escape');
    await expect(panel).toHaveCount(0);
  });

  test('a long album title leaves at least half the view to its tracks', async ({ page }) => {
    test.skip(!layoutsUrl(), 'needs the servers of the global set-up');
    await openPlayer(page, layoutsUrl());
    await grid(page).getByRole('button', { name: /^A Very Long Album Title/ }).click();
    const share = await page.evaluate(() => {
      const view = document.querySelector('main')!.getBoundingClientRect();
      const first = document.querySelector('[role="row"][data-index="0"]')!.getBoundingClientRect();
      return (view.bottom - first.top) / view.height;
    });
    expect(share).toBeGreaterThanOrEqual(0.5);
  });

  test('arrows scroll the grid; Back, Alt+Left and the mouse return to it where it was; a reload keeps the view', async ({ page }) => {
    await openPlayer(page);
    const volume = (await audio(page)).volume;
    await page.locator('main').click({ position: { x: 10, y: 10 } });
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await expect.poll(() => scrollerTop(page)).toBeGreaterThan(40);
    expect((await audio(page)).volume).toBe(volume);
    const top = await scrollerTop(page);

    // Opened from the keyboard: a pointer click may scroll the card into view first
    // (Playwright does so when it retries, say while the card under a resting pointer
    // rises on hover), and that would change the very place the history keeps.
    const openSlowTides = async () => {
      await grid(page).getByRole('button', { name: /^Slow Tides by/ }).evaluate((el: HTMLElement) => el.focus({ preventScroll: true }));
      expect(await scrollerTop(page), 'the grid as the album opens').toBe(top);
      await page.keyboard.press('Enter');
      await expect(page.getByRole('region', { name: 'Album' })).toBeVisible();
    };
    const returns: [string, () => Promise<void>][] = [
      ['Alt+Left', () => page.keyboard.press('Alt+ArrowLeft')],
      ['the Back button', () => page.getByRole('button', { name: 'Back', exact: true }).click()],
      ['the mouse Back button', async () => {
        await page.evaluate(() => window.dispatchEvent(new MouseEvent('mouseup', { button: 3, bubbles: true })));
      }],
    ];
    for (const [how, goBack] of returns) {
      await openSlowTides();
      await goBack();
      await expect(page.getByRole('heading', { name: 'Albums' }), how).toBeVisible();
      await expect.poll(() => scrollerTop(page), { message: how }).toBe(top);
    }

    await openSlowTides();
    await page.reload();
    await expect(page.getByRole('region', { name: 'Album' }).getByRole('heading', { name: 'Slow Tides' })).toBeVisible();
    await page.goBack();
    await expect(page.getByRole('heading', { name: 'Albums' })).toBeVisible();
    await expect.poll(() => scrollerTop(page)).toBe(top);
  });

  test('the album grid is one Tab stop, its cards reached with the arrow keys', async ({ page }) => {
    await openPlayer(page);
    const cards = grid(page).locator('button[data-album-index]');
    await expect(cards.first()).toHaveAttribute('tabindex', '0');
    expect(await grid(page).locator('button[data-album-index][tabindex="0"]').count()).toBe(1);
    await cards.first().focus();
    await page.keyboard.press('ArrowRight');
    await expect(cards.nth(1)).toBeFocused();
    const perRow = await grid(page).getByRole('list').first().locator('button[data-album-index]').count();
    await page.keyboard.press('ArrowDown');
    await expect(grid(page).locator(`button[data-album-index="${1 + perRow}"]`)).toBeFocused();
    await page.keyboard.press('Home');
    await expect(cards.first()).toBeFocused();
    // The card last chosen keeps the Tab stop; Tab leaves the grid from there.
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Tab');
    await expect(cards.nth(1)).toHaveAttribute('tabindex', '0');
    expect(await page.evaluate(() => document.activeElement?.hasAttribute('data-album-index'))).toBe(false);
  });

  test('a relaunch opens on the view that was open', async ({ page, context }) => {
    await openPlayer(page);
    await page.getByRole('button', { name: 'Tracks', exact: true }).click();
    await expect(page.getByRole('table', { name: 'All tracks' })).toBeVisible();
    const again = await context.newPage();
    await again.goto(new URL('/base.html', page.url()).href);
    await expect(again.getByRole('table', { name: 'All tracks' })).toBeVisible();
    await again.close();
  });

  test('leaving a view while its place is being restored keeps that place', async ({ page }) => {
    await openPlayer(page);
    await page.locator('[data-view-scroller]').evaluate((el) => (el.scrollTop = 80));
    await expect.poll(() => scrollerTop(page)).toBe(80);
    await grid(page).getByRole('button', { name: /^Slow Tides by/ }).evaluate((el: HTMLElement) => el.focus({ preventScroll: true }));
    await page.keyboard.press('Enter');
    await expect(page.getByRole('region', { name: 'Album' })).toBeVisible();
    // Back, and the page left before the grid's first frame (a reload at once): the
    // history still keeps the grid's place, not the top the new grid starts at.
    const kept = await page.evaluate(
      () =>
        new Promise<number>((resolve) => {
          addEventListener('popstate', () => queueMicrotask(() => {
            dispatchEvent(new Event('pagehide'));
            resolve(history.state.scroll);
          }), { once: true });
          history.back();
        }),
    );
    expect(kept).toBe(80);
    await expect(page.getByRole('heading', { name: 'Albums' })).toBeVisible();
    await expect.poll(() => scrollerTop(page)).toBe(80);
  });

  test('opening an album from a scrolled grid raises no error', async ({ page }) => {
    // The page's error listener of the fixtures fails this test on the fault.
    await openPlayer(page);
    await page.locator('[data-view-scroller]').evaluate((el) => (el.scrollTop = el.scrollHeight));
    await grid(page).getByRole('button', { name: /^Test Signals by/ }).click();
    await expect(page.getByRole('region', { name: 'Album' })).toBeVisible();
  });
});
