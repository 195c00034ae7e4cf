/**
 * The listener's settings that the player window's host keeps for itself: the music
 * folder (chosen in the desktop's own folder dialog) and notifications on a change of
 * track. Absent in a plain browser, where the server's folder is all there is.
 */
import { hostSettingsAtLoad, inWindow, onHost, postToHost } from './host';

export const hostSettings = $state({
  /** True in the player window, whose host can choose a folder. */
  available: inWindow,
  musicFolder: '',
  trackNotifications: true,
});

function take(value: unknown) {
  const given = value as Record<string, unknown> | null | undefined;
  if (!given || typeof given !== 'object') return;
  if (typeof given.musicFolder === 'string') hostSettings.musicFolder = given.musicFolder;
  if (typeof given.trackNotifications === 'boolean') hostSettings.trackNotifications = given.trackNotifications;
}

if (inWindow) {
  take(hostSettingsAtLoad());
  onHost('settings', (message) => take(message.settings));
}

/** Opens the desktop's folder dialog; the library is read again from the folder chosen. */
export function chooseMusicFolder(): void {
  postToHost({ type: 'choose-music-folder' });
}

export function setTrackNotifications(enabled: boolean): void {
  hostSettings.trackNotifications = enabled;
  postToHost({ type: 'track-notifications', enabled });
}
