import { describe, expect, it } from 'vitest';
import { browserRefuses, cannotDecode } from './playable';
import { extensionOf } from './formats';

describe('playability', () => {
  const chromium = { canPlayType: (mime: string) => (mime.includes('aiff') ? '' : 'maybe') } as Pick<HTMLMediaElement, 'canPlayType'>;

  it.each([
    ['A/b.AIFF', true],
    ['a.aif', true],
    ['a.flac', false],
    ['a.m4a', false],
    ['no-extension', false],
  ])('%s refused up front: %s', (id, refused) => expect(browserRefuses(id, chromium)).toBe(refused));

  it('takes any name the engine knows a type by', () => {
    const webkit = { canPlayType: (mime: string) => (mime === 'audio/x-aiff' || mime === 'audio/flac' ? 'maybe' : '') };
    expect(browserRefuses('a.aiff', webkit)).toBe(false);
    expect(browserRefuses('a.aif', { canPlayType: () => '' })).toBe(true);
  });

  it('names what cannot be decoded', () => {
    expect(cannotDecode('x.m4a', 'alac')).toContain('Apple Lossless (ALAC)');
    expect(cannotDecode('x.m4a', null)).toContain('M4A');
    expect(cannotDecode('x.aiff', null)).toContain('AIFF');
    expect(extensionOf('dir.v2/track')).toBe('');
  });
});
