// Starts the built development service on a free loopback port with a temporary data folder, for benchmarks.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');

/**
 * Resolves to the service's origin and a `stop()` that ends it and removes its data. Benchmarks create many
 * accounts from one address, so the sign-in limit is raised; `extraArgs` go to `serve` as they are; `dist` is the
 * build of the service to run (SERVICE_DIST by default).
 */
export async function startDevService(extraArgs = [], dist = process.env.SERVICE_DIST) {
  // SERVICE_NODE_FLAGS="--cpu-prof --cpu-prof-dir=/tmp/p" profiles the service under a benchmark's load;
  // SERVICE_DIST=DIR runs another build of it, e.g. the previous commit's, to compare side by side;
  // CLIENT_DIST=DIR serves another build of the web client, for benchmarks that measure one client a run.
  const nodeFlags = (process.env.SERVICE_NODE_FLAGS ?? '').split(' ').filter(Boolean);
  const data = mkdtempSync(join(tmpdir(), 'smk-bench-'));
  const child = spawn(
    process.execPath,
    [...nodeFlags, join(dist ?? join(root, 'service/dist'), 'main.js'), 'serve', '--port', '0', '--data', data, '--client', resolve(process.env.CLIENT_DIST ?? join(root, 'client/dist')), '--auth-limit', '100000', '--write-pace', '100000', ...extraArgs],
    { stdio: ['ignore', 'pipe', 'inherit'] },
  );
  const origin = await new Promise((ok, fail) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = /listening on (http:\/\/\S+)/.exec(out);
      if (m) ok(m[1]);
    });
    child.on('exit', (code) => fail(new Error(`the service exited with ${code}`)));
  });
  return {
    origin,
    child,
    async stop() {
      if (child.exitCode === null) {
        child.kill('SIGTERM');
        await new Promise((r) => child.once('exit', r));
      }
      rmSync(data, { recursive: true, force: true });
    },
  };
}
