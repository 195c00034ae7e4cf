import { afterEach, describe, expect, it, vi } from 'vitest';
import { fetchOutputs, fetchQuality, research } from './api';

function answer(status: number, body: unknown) {
  vi.stubGlobal('fetch', vi.fn(async () => new Response(typeof body === 'string' ? body : JSON.stringify(body), { status })));
}

afterEach(() => vi.unstubAllGlobals());

describe('server answers', () => {
  it.each([
    [{ outputs: [] }, []],
    [{ outputs: ['hdmi'] }, [{ id: 'hdmi', name: 'hdmi' }]],
    [{ outputs: [{ id: 'usb', name: 'USB DAC' }, { name: 'no id' }] }, [{ id: 'usb', name: 'USB DAC' }]],
    [{}, []],
    ['not json', []],
  ])('outputs %j read as %j', async (body, expected) => {
    answer(200, body);
    expect(await fetchOutputs()).toEqual(expected);
  });

  it('gives no quality line for an error answer', async () => {
    answer(404, { error: 'Invalid audio path' });
    expect(await fetchQuality('/api/simulation/quality?path=x')).toBeNull();
    expect(await fetchQuality('')).toBeNull();
  });

  it('reads the research answer and shows refusals in the server words', async () => {
    answer(200, { results: [], albumCovers: [], periodPhotos: [], imageSearchError: 'Discovery is not part of this build.', provider: 'Open sources' });
    expect(await research({ track: 'a', album: '', artist: '' })).toMatchObject({ ok: true, message: 'Discovery is not part of this build.', results: [] });
    answer(400, { error: 'A track, album, or artist is required.' });
    expect(await research({ track: '', album: '', artist: '' })).toMatchObject({ ok: false, message: 'A track, album, or artist is required.' });
  });
});
