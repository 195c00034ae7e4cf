import { expect, test as base } from '@playwright/test';

/**
 * Every test fails on an uncaught error or a console error in the page. A test that
 * provokes one on purpose (a file gone from the server) names it with `allowConsole`.
 */
export const test = base.extend<{ quietPage: void }>({
  quietPage: [
    async ({ page }, use, testInfo) => {
      const errors: string[] = [];
      page.on('pageerror', (error) => errors.push(`uncaught: ${error.message}`));
      page.on('console', (message) => {
        if (message.type() === 'error') errors.push(`console: ${message.text()} ${message.location().url}`);
      });
      await use();
      const allowed = testInfo.annotations.filter((a) => a.type === 'console-allowed').map((a) => new RegExp(a.description!));
      expect(errors.filter((e) => !allowed.some((pattern) => pattern.test(e))), 'errors in the page').toEqual([]);
    },
    { auto: true },
  ],
});

export function allowConsole(pattern: RegExp) {
  test.info().annotations.push({ type: 'console-allowed', description: pattern.source });
}

export { expect };
