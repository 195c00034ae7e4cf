/**
 * What the pages do for the player window's host: report their player to the
 * desktop's media controls and obey them, and take the files dropped on the
 * window from other applications as if dropped here.
 */
import { untrack } from 'svelte';
import { notify } from './app.svelte';
import { takeDrop as takeFiles } from './dropping.svelte';
import type { DroppedFile } from './drop';
import { hostReady, inWindow, onHost, postToHost, type HostMessage } from './host';
import { currentTrack, cycleRepeat, next, player, previous, seek, setVolume, togglePlay, toggleShuffle } from './player.svelte';
import * as Q from './queue';

/** A jump this far from where playing would have taken the position is a seek. */
const SEEK_SLACK = 1.5;

let reported = { position: 0, at: 0, playing: false };

function report(seeked: boolean) {
  untrack(() => {
    const track = currentTrack();
    reported = { position: player.position, at: performance.now(), playing: player.playing };
    postToHost({
      type: 'playback',
      status: track ? (player.playing ? 'playing' : 'paused') : 'stopped',
      track: track && {
        id: track.id,
        title: track.title || track.id.slice(track.id.lastIndexOf('/') + 1),
        artist: track.artist,
        album: track.album,
        albumArtist: track.albumArtist,
        cover: track.cover,
        url: track.url,
      },
      position: player.position,
      duration: player.duration,
      volume: player.muted ? 0 : player.volume,
      canNext: track !== null && Q.nextIndex(player.queue, player.repeat, false) !== -1,
      canPrevious: track !== null,
      seeked,
      shuffle: player.shuffle,
      repeat: player.repeat,
    });
  });
}

function expectedPosition(): number {
  return reported.position + (reported.playing ? (performance.now() - reported.at) / 1000 : 0);
}

function control(message: HostMessage) {
  switch (message.action) {
    case 'play':
      if (!player.playing) togglePlay();
      break;
    case 'pause':
      if (player.playing) togglePlay();
      break;
    case 'playpause':
      togglePlay();
      break;
    case 'stop':
      if (player.playing) togglePlay();
      seek(0);
      break;
    case 'next':
      next();
      break;
    case 'previous':
      previous();
      break;
    case 'seek':
      if (typeof message.position === 'number') seek(message.position);
      break;
    case 'volume':
      if (typeof message.volume === 'number') setVolume(message.volume);
      break;
    case 'shuffle':
      if (typeof message.shuffle === 'boolean' && message.shuffle !== player.shuffle) toggleShuffle();
      break;
    case 'repeat':
      if (message.repeat === 'off' || message.repeat === 'all' || message.repeat === 'one') {
        while (player.repeat !== message.repeat) cycleRepeat();
      }
      break;
  }
}

interface Offered {
  name: string;
  path: string | null;
}

/** The file inputs opened for the host, until it has answered them. */
const answering = new Set<HTMLInputElement>();

/**
 * The host names the files and hands them over through a file input it answers
 * itself; the input must be opened while the host's message is handled.
 */
function takeDrop(message: HostMessage) {
  const offered = Array.isArray(message.files) ? (message.files as Offered[]) : [];
  const input = document.createElement('input');
  // Held until the host answers it: an input in no page is otherwise the collector's
  // to take while the host picks its files, and its answer would reach nothing.
  answering.add(input);
  input.type = 'file';
  input.multiple = true;
  input.addEventListener(
    'change',
    () => {
      answering.delete(input);
      const files: DroppedFile[] = Array.from(input.files ?? [], (file, i) => ({
        file,
        path: offered[i]?.name === file.name ? (offered[i].path ?? null) : null,
      }));
      console.info(`The host handed in ${files.length} of ${offered.length} files.`);
      // The same intake as a drop on the page: stored, listed, the first one played.
      takeFiles(files);
    },
    { once: true },
  );
  console.info(`The host offers ${offered.length} files.`);
  input.addEventListener('cancel', () => answering.delete(input), { once: true });
  postToHost({ type: 'take-drop', token: message.token });
  input.click();
}

/** Links the pages to the window's host; does nothing in a plain browser. */
export function connectWindowHost(): void {
  if (!inWindow) return;
  onHost('control', control);
  onHost('drop', takeDrop);
  // The player is quitting: what is kept only now and then (the position) is kept now.
  // Said once by the host, for as long as the state cannot be written.
  onHost('state-not-kept', (message) => {
    const folder = typeof message.folder === 'string' ? message.folder : 'its folder';
    const reason = typeof message.reason === 'string' ? ` (${message.reason.toLowerCase()})` : '';
    notify(`What the player remembers cannot be saved: ${folder} cannot be written${reason}.`);
  });
  onHost('leave', () => {
    window.dispatchEvent(new Event('pagehide'));
    postToHost({ type: 'left' });
  });
  $effect.root(() => {
    $effect(() => {
      // What the media controls show: read here, so a change reports again.
      void [currentTrack(), player.playing, player.duration, player.volume, player.muted, player.queue, player.repeat, player.shuffle];
      report(false);
    });
    $effect(() => {
      const position = player.position;
      if (Math.abs(position - untrack(expectedPosition)) > SEEK_SLACK) report(true);
    });
  });
  hostReady();
}
