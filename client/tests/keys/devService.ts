import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createCatalogue } from '../../core/api/catalogue';
import { Transport } from '../../core/transport/transport';
import type { KeysBackend } from './recordingApi';

const SERVICE_DIR = fileURLToPath(new URL('../../../service/', import.meta.url));
const SERVICE_MAIN = join(SERVICE_DIR, 'dist', 'main.js');

function run(command: string, args: string[], cwd: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { cwd, stdio: ['ignore', 'ignore', 'pipe'] });
    let err = '';
    child.stderr.setEncoding('utf8').on('data', (c: string) => (err += c));
    child.on('error', reject);
    child.on('close', (code) => (code === 0 ? resolve() : reject(new Error(`${command} ${args.join(' ')}: ${err}`))));
  });
}

function newestSourceTime(dir: string): number {
  let newest = 0;
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    newest = Math.max(newest, entry.isDirectory() ? newestSourceTime(path) : statSync(path).mtimeMs);
  }
  return newest;
}

function builtIsCurrent(): boolean {
  return existsSync(SERVICE_MAIN) && statSync(SERVICE_MAIN).mtimeMs >= newestSourceTime(join(SERVICE_DIR, 'src'));
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/**
 * The client's tests run before the service's own build step on a fresh clone, so they build it when
 * the output is missing or older than its sources. Test files run in parallel processes: one builds
 * under a lock folder while the others wait for it.
 */
export async function ensureServiceBuilt(): Promise<void> {
  const lock = join(tmpdir(), `solmarek-service-build-${SERVICE_DIR.replace(/[^A-Za-z0-9]+/g, '_')}`);
  while (!builtIsCurrent()) {
    try {
      mkdirSync(lock);
    } catch {
      // A lock left by a killed run is taken over once it is older than any real build.
      if (existsSync(lock) && Date.now() - statSync(lock).mtimeMs > 180_000) rmSync(lock, { recursive: true, force: true });
      await sleep(200);
      continue;
    }
    try {
      if (!builtIsCurrent()) await run('npm', ['run', '--silent', 'build'], SERVICE_DIR);
    } finally {
      rmSync(lock, { recursive: true, force: true });
    }
  }
}

/** The real development service on a free loopback port with a throw-away data folder. */
export async function startDevService(): Promise<{ origin: string; stop(): Promise<void> }> {
  await ensureServiceBuilt();
  const data = mkdtempSync(join(tmpdir(), 'solmarek-keys-'));
  // Tests register many people from one address; the sign-in limit is raised for them.
  const child: ChildProcess = spawn(process.execPath, [SERVICE_MAIN, 'serve', '--port', '0', '--data', data, '--auth-limit', '100000'], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const origin = await new Promise<string>((resolve, reject) => {
    let out = '';
    let err = '';
    child.stdout!.setEncoding('utf8').on('data', (chunk: string) => {
      out += chunk;
      const found = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(out);
      if (found) resolve(found[1]);
    });
    child.stderr!.setEncoding('utf8').on('data', (chunk: string) => (err += chunk));
    child.on('exit', (code) => reject(new Error(`the development service exited with ${code}: ${err}`)));
  });
  return {
    origin,
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((r) => child.once('exit', r));
        child.kill('SIGTERM');
        await exited;
      }
      rmSync(data, { recursive: true, force: true });
    },
  };
}

/** The key endpoints of the real service, reached through the client's own transport and catalogue. */
export async function devServiceBackend(): Promise<KeysBackend> {
  const service = await startDevService();
  const catalogue = createCatalogue(new Transport({ origin: service.origin, fetch: (i, init) => fetch(i, init) }));
  let next = 0;
  return {
    api: catalogue,
    async register(username) {
      next += 1;
      const response = await fetch(`${service.origin}/auth/register`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ username: `${username}${next}`, password: 'service password 1', displayName: username }),
      });
      const answer = (await response.json()) as { token?: string; user?: { id?: string }; error?: string };
      if (!answer.token || !answer.user?.id) throw new Error(`register failed: ${response.status} ${answer.error}`);
      return { token: answer.token, userId: answer.user.id };
    },
    stop: service.stop,
  };
}
