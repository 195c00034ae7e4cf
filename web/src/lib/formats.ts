// The audio files the pages know, with the content type the browser is asked about.
// The picker's filter and the playability check both read this one table.
const contentTypes: Record<string, string> = {
  flac: 'audio/flac',
  mp3: 'audio/mpeg',
  m4a: 'audio/mp4',
  aac: 'audio/aac',
  ogg: 'audio/ogg',
  opus: 'audio/ogg; codecs=opus',
  wav: 'audio/wav',
  aif: 'audio/aiff',
  aiff: 'audio/aiff',
};

export const AUDIO_EXTENSIONS = Object.keys(contentTypes);

/** The file picker's `accept`: anything the system calls audio, plus our extensions by name. */
export const PICKER_ACCEPT = ['audio/*', ...AUDIO_EXTENSIONS.map((ext) => `.${ext}`)].join(',');

export function extensionOf(name: string): string {
  const base = name.slice(name.lastIndexOf('/') + 1);
  const dot = base.lastIndexOf('.');
  return dot <= 0 ? '' : base.slice(dot + 1).toLowerCase();
}

export function contentTypeOf(name: string): string | undefined {
  return contentTypes[extensionOf(name)];
}
