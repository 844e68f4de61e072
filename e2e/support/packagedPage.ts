import { readFileSync, existsSync } from 'node:fs';
import { dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from '@playwright/test';

const dist = resolve(dirname(fileURLToPath(import.meta.url)), '../../client/dist');
const types: Record<string, string> = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };

/**
 * Serves the client's own files (the page and its assets) from the built package, the way the desktop host
 * does, so the page still loads while the service is down; every service request still goes to the network.
 */
export async function servePackagedClient(page: Page, origin: string) {
  await page.route(`${origin}/**`, async (route) => {
    const path = new URL(route.request().url()).pathname;
    const file = path === '/' ? join(dist, 'index.html') : join(dist, path);
    const isClientFile = (path === '/' || path.startsWith('/assets/') || path.endsWith('.html')) && file.startsWith(dist) && existsSync(file);
    if (!isClientFile) return route.continue();
    await route.fulfill({ status: 200, contentType: types[extname(file)] ?? 'application/octet-stream', body: readFileSync(file) });
  });
}
