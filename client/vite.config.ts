import { defineConfig } from 'vitest/config';
import preact from '@preact/preset-vite';
import { quillonNonces } from './build/quillonNonces';
import { appearanceBoot } from './build/appearanceBoot';

// The service origin used in desktop mode is a build setting; a local build talks to the development service.
const serviceOrigin = (process.env.SOLMAREK_SERVICE_ORIGIN ?? 'http://127.0.0.1:8080').replace(/\/+$/, '');

export default defineConfig({
  plugins: [preact(), appearanceBoot('core/appearance/appearanceBoot.ts'), quillonNonces()],
  define: { __SERVICE_ORIGIN__: JSON.stringify(serviceOrigin) },
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    target: 'es2022',
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        index: 'index.html',
      },
    },
  },
  test: {
    include: ['tests/**/*.test.ts', 'tests/**/*.test.tsx'],
    environment: 'node',
    // Some cases encrypt megabytes or start a real service; 5 s is too tight when the 2-core machine is busy.
    testTimeout: 20000,
  },
});
