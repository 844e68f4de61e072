import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const main = join(root, 'service/dist/main.js');

/** A real development service on a free loopback port, with its own data folder. */
export class DevService {
  readonly data: string;
  origin = '';
  private child: ChildProcess | null = null;
  private port = 0;

  /** `extraArgs` go to `serve` as they are, e.g. `--preview-allow-host`. */
  constructor(data?: string, private readonly extraArgs: string[] = []) {
    this.data = data ?? mkdtempSync(join(tmpdir(), 'smk-e2e-'));
  }

  async start(): Promise<void> {
    // Every person of a test registers from 127.0.0.1: the sign-in limit per address is raised for them, and the
    // pace of realtime writes, so seeding a long history is not slowed by the flood guard.
    const args = [
      main, 'serve', '--host', '127.0.0.1', '--port', String(this.port), '--data', this.data, '--client', join(root, 'client/dist'),
      '--auth-limit', '1000', '--write-pace', '100000', ...this.extraArgs,
    ];
    const child = spawn(process.execPath, args, { stdio: ['ignore', 'pipe', 'inherit'] });
    this.child = child;
    this.origin = await new Promise<string>((ok, fail) => {
      let out = '';
      // No clock of its own: a start that fails exits and says why, and one that hangs meets the test's time limit.
      // On a loaded machine a healthy start took longer than any fixed guess.
      child.stdout!.on('data', (d: Buffer) => {
        out += d.toString();
        const m = /listening on (http:\/\/127\.0\.0\.1:(\d+))/.exec(out);
        if (m) {
          this.port = Number(m[2]);
          ok(m[1]);
        }
      });
      child.on('exit', (code) => fail(new Error(`service exited with ${code}: ${out}`)));
    });
  }

  /** Stops the process; `start()` again brings it back on the same port and data. */
  async stop(): Promise<void> {
    const child = this.child;
    if (!child || child.exitCode !== null) return;
    await new Promise<void>((r) => {
      // Open keep-alive connections from browsers may hold a graceful stop; a stuck one is killed.
      const force = setTimeout(() => child.kill('SIGKILL'), 5000);
      child.once('exit', () => {
        clearTimeout(force);
        r();
      });
      child.kill('SIGTERM');
      // A frozen service takes the stop once it runs again.
      child.kill('SIGCONT');
    });
    this.child = null;
  }

  /** Freezes the process: its sockets stay open but nothing answers, like a hung or unreachable service. */
  freeze(): void {
    this.child?.kill('SIGSTOP');
  }

  /** Runs the service's own administration command line against this data folder. */
  admin(...args: string[]): string {
    return execFileSync(process.execPath, [main, ...args, '--data', this.data], { encoding: 'utf8' });
  }

  async dispose(): Promise<void> {
    await this.stop();
    rmSync(this.data, { recursive: true, force: true });
  }
}
