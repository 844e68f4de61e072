import type { Page } from '@playwright/test';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const clientDir = resolve(here, '../../../client');

interface Bundler {
  build(options: Record<string, unknown>): Promise<{ outputFiles: Array<{ text: string }> }>;
}
// The client's own bundler (it comes with Vite) builds the harness with the transport it imports.
const esbuild = createRequire(join(clientDir, 'package.json'))('esbuild') as Bundler;

const PAGE = '<!doctype html><meta charset="utf-8"><title>transport</title><body><script type="module" src="/harness.js"></script></body>';

/**
 * A loopback page that carries the client's media transport and a small driver for it. It is a page of
 * its own origin, like the desktop host's, and reaches the service across origins as the client does.
 */
export class HarnessSite {
  origin = '';
  private server: Server | null = null;

  async start(): Promise<void> {
    const built = await esbuild.build({ entryPoints: [join(here, 'harness.ts')], bundle: true, format: 'esm', target: 'es2022', write: false, logLevel: 'silent' });
    const code = built.outputFiles[0].text;
    const server = createServer((req, res) => {
      if (req.url === '/') res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }).end(PAGE);
      else if (req.url === '/harness.js') res.writeHead(200, { 'Content-Type': 'text/javascript; charset=utf-8' }).end(code);
      else res.writeHead(404).end();
    });
    await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
    this.server = server;
    this.origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  }

  async open(page: Page, serviceOrigin: string): Promise<void> {
    await page.goto(this.origin + '/');
    await page.waitForFunction(() => 'harness' in window);
    await page.evaluate((o) => ((window as unknown as { harness: { service: string } }).harness.service = o), serviceOrigin);
  }

  async stop(): Promise<void> {
    const server = this.server;
    this.server = null;
    if (!server) return;
    server.closeAllConnections();
    await new Promise((ok) => server.close(ok));
  }
}
