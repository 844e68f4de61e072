import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['tests/**/*.test.ts'],
    globalSetup: ['tests/build.setup.ts'],
    // The suites start real servers and child processes; one file at a time keeps the 2-core machine calm.
    fileParallelism: false,
    testTimeout: 20000,
    hookTimeout: 30000,
  },
});
