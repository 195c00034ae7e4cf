import type { Page } from '@playwright/test';
import { expect } from './fixtures';

/** Chooses a view in the side bar, through the menu where a narrow window has folded it into one. */
export async function chooseView(page: Page, name: string | RegExp) {
  const menu = page.getByRole('button', { name: 'Library views' });
  if (await menu.isVisible()) await menu.click();
  await page.getByRole('navigation', { name: 'Library' }).getByRole('button', { name, exact: typeof name === 'string' }).click();
}

/** Every view of the pages, reached the way a listener does from the album grid. */
export const views: [string, (page: Page) => Promise<void>][] = [
  ['albums', async () => {}],
  ['album', async (page) => {
    await page.getByRole('button', { name: /^Northern Lights by/ }).click();
    await expect(page.getByRole('button', { name: 'Play album' })).toBeVisible();
  }],
  ['artists', async (page) => {
    await chooseView(page, 'Artists');
    await page.getByText('Copper Kites').first().click();
  }],
  ['tracks, playing, queue open', async (page) => {
    await chooseView(page, 'Tracks');
    await page.getByRole('button', { name: 'Play Long Tone' }).click();
    await page.getByRole('contentinfo', { name: 'Player' }).getByRole('button', { name: 'Queue', exact: true }).click();
    await expect(page.getByRole('list', { name: 'Queue' })).toBeVisible();
  }],
  ['now playing', async (page) => {
    await page.getByRole('button', { name: /^Slow Tides by/ }).click();
    await page.getByRole('button', { name: 'Play album' }).click();
    const bar = page.getByRole('contentinfo', { name: 'Player' });
    if ((await page.getByRole('complementary').count()) === 0) await bar.getByRole('button', { name: 'Now playing', exact: true }).click();
    await expect(page.getByRole('complementary')).toBeVisible();
  }],
  ['library menu', async (page) => {
    const menu = page.getByRole('button', { name: 'Library views' });
    if (await menu.isVisible()) await menu.click();
  }],
  ['search', async (page) => {
    await page.getByRole('searchbox', { name: 'Search the library' }).fill('copper');
    await expect(page.getByRole('table', { name: 'Matching tracks' })).toBeVisible();
  }],
  ['genres', async (page) => {
    await chooseView(page, 'Genres');
    await expect(page.getByRole('heading', { name: 'No genres' })).toBeVisible();
  }],
  ['recently added', async (page) => {
    await chooseView(page, 'Recently added');
    await expect(page.getByRole('table', { name: 'Recently added tracks' })).toBeVisible();
  }],
  ['dropped', async (page) => {
    await chooseView(page, /^Dropped/);
  }],
  ['playlists', async (page) => {
    await page.getByRole('button', { name: /^Northern Lights by/ }).click();
    await page.getByRole('region', { name: 'Album' }).getByRole('button', { name: 'Add to playlist' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Create' }).click();
    await chooseView(page, 'Playlists');
    await expect(page.getByRole('list', { name: /^Tracks of the playlist/ }).getByRole('listitem')).toHaveCount(3);
  }],
  ['add to a playlist', async (page) => {
    await page.getByRole('button', { name: /^Northern Lights by/ }).click();
    await page.getByRole('region', { name: 'Album' }).getByRole('button', { name: 'Add to playlist' }).click();
    await expect(page.getByRole('dialog', { name: /to a playlist$/ })).toBeVisible();
  }],
  ['shortcuts', async (page) => {
    await page.getByRole('button', { name: 'Keyboard shortcuts' }).click();
    await expect(page.getByRole('dialog', { name: 'Keyboard shortcuts' })).toBeVisible();
  }],
  // Last: the pretended window host stays with the page for every load after it.
  ['settings', async (page) => {
    // The settings are the window's alone: the pages are loaded again as its host loads them.
    await page.addInitScript(() => {
      const host = window as unknown as Record<string, unknown>;
      host.quorvelHost = { settings: { musicFolder: '/home/listener/Music', trackNotifications: true } };
      host.webkit = { messageHandlers: { quorvel: { postMessage() {} } } };
    });
    await page.reload();
    await page.getByRole('button', { name: 'Settings' }).click();
    await expect(page.getByRole('dialog', { name: 'Settings' })).toBeVisible();
  }],
];

/** The window sizes every view is checked at: a phone-sized window, half a 1366 px screen, a desktop one. */
export const sizes = [
  { width: 360, height: 640 },
  { width: 683, height: 768 },
  { width: 1280, height: 800 },
];
