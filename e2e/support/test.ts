import { test as base } from '@playwright/test';
import { io, type Socket } from 'socket.io-client';
import { People } from './people';

/** Opens a realtime channel of the service as the token's user, as another client of that user would. */
export type OpenChannel = (origin: string, token: string) => Socket;

export { expect } from '@playwright/test';

/**
 * The suite's `test`: `people` gives each test its devices and `realtime` its realtime sockets, both closed when
 * it ends, pass or fail; and every test fails that leaves a browser context open behind it (the browser is shared
 * by the whole run).
 */
export const test = base.extend<{ people: People; realtime: OpenChannel; contextsClosed: void }>({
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
  // Channels the test opened are closed with it, so none goes on reconnecting to a service that has stopped.
  realtime: async ({}, use) => {
    const open: Socket[] = [];
    try {
      await use((origin, token) => {
        const socket = io(origin, { auth: { token }, transports: ['websocket'] });
        open.push(socket);
        return socket;
      });
    } finally {
      for (const socket of open) socket.close();
    }
  },
});
