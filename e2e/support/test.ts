import { test as base } from '@playwright/test';
import { People } from './people';

export { expect } from '@playwright/test';

/**
 * The suite's `test`: `people` gives each test its devices and closes them when it ends, and every test fails
 * that leaves a browser context open behind it (the browser is shared by the whole run).
 */
export const test = base.extend<{ people: People; contextsClosed: void }>({
  contextsClosed: [
    async ({ browser }, use, testInfo) => {
      await use();
      const left = browser.contexts();
      if (left.length === 0) return;
      await Promise.all(left.map((context) => context.close()));
      if (testInfo.status === testInfo.expectedStatus) {
        throw new Error(`${left.length} browser context(s) were left open by the test; open devices through the people fixture`);
      }
    },
    { auto: true },
  ],
  people: async ({ browser }, use) => {
    const people = new People(browser);
    try {
      await use(people);
    } finally {
      await people.closeAll();
    }
  },
});
