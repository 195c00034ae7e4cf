import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { ROUTES } from './routes';

describe('routes', () => {
  it('writes every entry the way the server build reads it', () => {
    const text = readFileSync(new URL('./routes.ts', import.meta.url), 'utf8');
    // The pattern CMakeLists.txt reads the list with.
    const read = Object.fromEntries([...text.matchAll(/^ {2}([A-Za-z]+): '(\/[^']*)',$/gm)].map((m) => [m[1], m[2]]));
    expect(read).toEqual(ROUTES);
  });
});
