import { readFileSync } from 'node:fs';
import { expect, test } from './fixtures';
import { openPlayer } from './helpers';
import { chooseView } from './views';

test('a playlist made from an album, a list and the queue; reordered, renamed, kept, exported, imported and deleted', async ({ page }) => {
  await openPlayer(page);
  const dialog = page.getByRole('dialog', { name: /to a playlist$/ });

  // From an album: a new playlist.
  await page.getByRole('button', { name: /^Northern Lights by/ }).click();
  await page.getByRole('region', { name: 'Album' }).getByRole('button', { name: 'Add to playlist' }).click();
  await dialog.getByRole('textbox', { name: 'New playlist' }).fill('Road Trip');
  await dialog.getByRole('button', { name: 'Create' }).click();
  await expect(page.locator('.notice')).toHaveText('3 tracks added to “Road Trip”.');

  // From the track list, and from the queue.
  await chooseView(page, 'Tracks');
  await page.getByRole('table', { name: 'All tracks' }).getByRole('row').filter({ hasText: 'Ember' }).getByRole('button', { name: 'Add to playlist' }).click();
  await dialog.getByRole('button', { name: /^Road Trip/ }).click();
  await page.getByRole('button', { name: 'Play Long Tone' }).click();
  await page.getByRole('contentinfo', { name: 'Player' }).getByRole('button', { name: 'Queue', exact: true }).click();
  const queue = page.getByRole('list', { name: 'Queue' });
  await queue.getByRole('listitem').filter({ hasText: 'Long Tone' }).getByRole('button', { name: 'Add to playlist' }).click();
  await dialog.getByRole('button', { name: /^Road Trip/ }).click();

  await chooseView(page, 'Playlists');
  const tracks = page.getByRole('list', { name: 'Tracks of the playlist Road Trip' }).getByRole('listitem');
  const titles = () => tracks.locator('.title').allTextContents();
  await expect(tracks).toHaveCount(5);
  expect(await titles()).toEqual(['Polar Dawn', 'Ice Field', 'Solar Wind', 'Ember', 'Long Tone']);
  await tracks.nth(4).getByRole('button', { name: 'Move up' }).click();
  await tracks.nth(0).getByRole('button', { name: 'Remove from the playlist' }).click();
  await expect.poll(titles).toEqual(['Ice Field', 'Solar Wind', 'Long Tone', 'Ember']);
  await page.getByRole('button', { name: 'Rename' }).click();
  await page.getByRole('textbox', { name: 'Name of the playlist' }).fill('Long Drive');
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await expect(page.getByRole('heading', { name: 'Long Drive', level: 1 })).toBeVisible();

  // Kept with what the player remembers.
  await page.reload();
  const kept = page.getByRole('list', { name: 'Tracks of the playlist Long Drive' }).getByRole('listitem');
  await expect(kept).toHaveCount(4);
  expect(await kept.locator('.title').allTextContents()).toEqual(['Ice Field', 'Solar Wind', 'Long Tone', 'Ember']);

  // Exported as M3U8, in its order.
  const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Export M3U8' }).click()]);
  expect(download.suggestedFilename()).toBe('Long Drive.m3u8');
  const text = readFileSync((await download.path())!, 'utf8');
  const paths = text.split('\n').filter((line) => line !== '' && !line.startsWith('#'));
  expect(text.startsWith('#EXTM3U\n#PLAYLIST:Long Drive\n#EXTINF:')).toBe(true);
  expect(paths.map((p) => p.split('/').pop())).toEqual(['02 - Ice Field.flac', '03 - Track Three.flac', '01 Long Tone.flac', '01 Ember.ogg']);

  // Imported: paths written elsewhere still find their tracks; the rest is counted.
  const m3u = `#EXTM3U\n#EXTINF:-1,x\n/media/other/Music/${paths[2]}\nfile:///nowhere/none.mp3\n${paths[0]}\n`;
  await page.locator('input[type="file"][accept*="m3u"]').setInputFiles({ name: 'From Elsewhere.m3u8', mimeType: 'audio/x-mpegurl', buffer: Buffer.from(m3u) });
  await expect(page.locator('.notice')).toHaveText('Imported “From Elsewhere”: 2 tracks, 1 not in the library.');
  const imported = page.getByRole('list', { name: 'Tracks of the playlist From Elsewhere' }).getByRole('listitem');
  expect(await imported.locator('.title').allTextContents()).toEqual(['Long Tone', 'Ice Field']);

  // Deleted, after asking.
  await page.getByRole('button', { name: 'Delete' }).click();
  await page.getByRole('button', { name: 'Delete', exact: true }).click();
  await expect(page.getByRole('navigation', { name: 'Playlists' }).getByRole('button', { name: /^From Elsewhere/ })).toHaveCount(0);
  await expect(page.getByRole('navigation', { name: 'Playlists' }).getByRole('button', { name: /^Long Drive/ })).toBeVisible();
});
