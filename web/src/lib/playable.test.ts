import { describe, expect, it } from 'vitest';
import { browserRefuses, cannotPlayMessage } from './playable';
import { extensionOf } from './formats';

describe('playability', () => {
  const chromium = { canPlayType: (mime: string) => (mime === 'audio/aiff' ? '' : 'maybe') } as Pick<HTMLMediaElement, 'canPlayType'>;

  it.each([
    ['A/b.AIFF', true],
    ['a.aif', true],
    ['a.flac', false],
    ['a.m4a', false],
    ['no-extension', false],
  ])('%s refused up front: %s', (id, refused) => expect(browserRefuses(id, chromium)).toBe(refused));

  it('names what cannot be decoded', () => {
    expect(cannotPlayMessage('x.m4a', 'alac')).toContain('Apple Lossless (ALAC)');
    expect(cannotPlayMessage('x.m4a', null)).toContain('M4A');
    expect(cannotPlayMessage('x.aiff', null)).toContain('AIFF');
    expect(extensionOf('dir.v2/track')).toBe('');
  });
});
