import { expect, test as base } from '@playwright/test';

/**
 * Every test fails on an uncaught error or a console error in the page. The browser's
 * own line for a failed load counts only for a picture: a "not found" is a normal
 * answer of the routes (a file gone, a drop not yet stored), but a view should not ask
 * for a picture that is not there. A test that provokes an error on purpose names it
 * with `allowConsole`.
 */
export const test = base.extend<{ quietPage: void }>({
  quietPage: [
    async ({ page }, use, testInfo) => {
      const errors: string[] = [];
      page.on('pageerror', (error) => errors.push(`uncaught: ${error.message}`));
      page.on('console', (message) => {
        if (message.type() !== 'error') return;
        const url = message.location().url;
        if (message.text().startsWith('Failed to load resource') && !/cover|\.(jpe?g|png)(\?|$)/i.test(url)) return;
        errors.push(`console: ${message.text()} ${url}`);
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
