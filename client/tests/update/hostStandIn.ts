import { createHash } from 'node:crypto';
import type { ServerResponse } from 'node:http';
import { reply, startFixture } from '../httpFixture';

/**
 * The desktop host as the page meets it, for the update flow: the marker and the bridge global with
 * `invoke` and callback channels (arguments travel as JSON, a channel as its id, as on the real bridge),
 * and an update facility that fetches the manifest and the installer from a real loopback server.
 */

export interface Call {
  command: string;
  args: Record<string, unknown>;
}

export interface HostOptions {
  packageVersion: string;
  endpoint: string;
  /** The Windows host ends inside download_and_install and never answers; a test host may answer. */
  answersAfterInstall?: boolean;
}

function versionParts(v: string): number[] {
  const m = /^(\d+)\.(\d+)\.(\d+)$/.exec(v);
  if (!m) throw new Error(`invalid version ${v}`);
  return m.slice(1).map(Number);
}

function newer(candidate: string, current: string): boolean {
  const a = versionParts(candidate);
  const b = versionParts(current);
  for (let i = 0; i < 3; i++) if (a[i] !== b[i]) return a[i] > b[i];
  return false;
}

function sha256Hex(bytes: Uint8Array): string {
  return createHash('sha256').update(bytes).digest('hex');
}

export function updateHost(options: HostOptions) {
  const calls: Call[] = [];
  const handlers = new Map<number, (message: unknown) => void>();
  const resources = new Map<number, { url: string; signature: string }>();
  const started: Uint8Array[] = [];
  let nextChannel = 1;
  let nextRid = 1;

  const deliver = (id: number, message: unknown) => handlers.get(id)?.(JSON.parse(JSON.stringify(message)));

  const commands: Record<string, (args: Record<string, unknown>) => Promise<unknown>> = {
    'plugin:app|version': async () => options.packageVersion,
    'plugin:resources|close': async ({ rid }) => {
      if (!resources.delete(Number(rid))) throw `resource id ${String(rid)} is invalid`;
      return null;
    },
    'plugin:process|restart': async () => null,
    'plugin:updater|check': async ({ timeout }) => {
      const res = await fetch(options.endpoint, {
        headers: { Accept: 'application/json' },
        signal: AbortSignal.timeout(Number(timeout)),
      });
      if (res.status === 204) return null;
      if (!res.ok) throw `Could not fetch a valid release JSON from the remote`;
      const manifest = (await res.json()) as Record<string, any>;
      if (typeof manifest.version !== 'string') throw 'the manifest has no version';
      if (!newer(manifest.version, options.packageVersion)) return null;
      const entry = manifest.platforms?.['windows-x86_64'];
      if (!entry) throw 'the platform `windows-x86_64` was not found in the response `platforms` object';
      const rid = nextRid++;
      resources.set(rid, { url: entry.url, signature: entry.signature });
      return {
        rid,
        currentVersion: options.packageVersion,
        version: manifest.version,
        date: manifest.pub_date ?? null,
        body: manifest.notes ?? null,
        rawJson: manifest,
      };
    },
    'plugin:updater|download_and_install': async ({ rid, onEvent }) => {
      const update = resources.get(Number(rid));
      if (!update) throw `resource id ${String(rid)} is invalid`;
      const channel = (onEvent as { __quillonChannel: number }).__quillonChannel;
      const res = await fetch(update.url, { headers: { Accept: 'application/octet-stream' } });
      if (!res.ok) throw `Download request failed with status: ${res.status} ${res.statusText}`;
      const length = res.headers.get('content-length');
      const reader = res.body!.getReader();
      const chunks: Uint8Array[] = [];
      for (let first = true; ; first = false) {
        const { done, value } = await reader.read();
        if (done) break;
        if (first) deliver(channel, { event: 'Started', data: { contentLength: length === null ? null : Number(length) } });
        deliver(channel, { event: 'Progress', data: { chunkLength: value.length } });
        chunks.push(value);
      }
      deliver(channel, { event: 'Finished' });
      const file = Buffer.concat(chunks);
      // Stands in for the minisign check: the manifest names the file's digest.
      if (sha256Hex(file) !== update.signature) throw 'The signature verification failed';
      started.push(file);
      if (!options.answersAfterInstall) return new Promise(() => undefined);
      return null;
    },
  };

  const bridge = {
    invoke(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
      const wire = JSON.parse(JSON.stringify(args)) as Record<string, unknown>;
      calls.push({ command, args: wire });
      const run = commands[command];
      if (!run) return Promise.reject(`Unknown command ${command}`);
      return run(wire).catch((e: unknown) => Promise.reject(typeof e === 'string' ? e : String(e)));
    },
    Channel: class {
      readonly id = nextChannel++;
      onmessage: (message: unknown) => void;
      constructor(handler?: (message: unknown) => void) {
        this.onmessage = handler ?? (() => undefined);
        handlers.set(this.id, (m) => this.onmessage(m));
      }
      close() {
        handlers.delete(this.id);
      }
      toJSON() {
        return { __quillonChannel: this.id };
      }
    },
  };

  return {
    scope: { isQuillon: true, __QUILLON__: bridge },
    calls,
    commandsCalled: () => calls.map((c) => c.command),
    openResources: () => [...resources.keys()],
    openChannels: () => handlers.size,
    started,
  };
}

/** What the loopback update server answers for the manifest and the installer file. */
export interface Release {
  manifestStatus: number;
  manifest?: string;
  installer: Uint8Array;
  /** Send the installer without Content-Length, in chunks. */
  chunked?: boolean;
  installerStatus?: number;
}

export const INSTALLER_PATH = '/download/solmarek-quillon-setup.exe';

export async function startUpdateServer(release: Release) {
  const fx = await startFixture((req, res: ServerResponse) => {
    if (req.url === '/quillon-updater.json') return reply(res, release.manifestStatus, release.manifest);
    if (req.url !== INSTALLER_PATH) return reply(res, 404, '{}');
    if (release.installerStatus && release.installerStatus !== 200) return reply(res, release.installerStatus, 'no');
    const bytes = Buffer.from(release.installer);
    if (!release.chunked) {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': bytes.length });
      return void res.end(bytes);
    }
    res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
    const step = Math.ceil(bytes.length / 4);
    let at = 0;
    const next = () => {
      if (at >= bytes.length) return void res.end();
      res.write(bytes.subarray(at, at + step));
      at += step;
      setTimeout(next, 5);
    };
    next();
  });
  return { ...fx, release, endpoint: `${fx.origin}/quillon-updater.json`, installerUrl: `${fx.origin}${INSTALLER_PATH}` };
}

export function manifestFor(version: string, installerUrl: string, installer: Uint8Array, notes?: string) {
  return JSON.stringify({
    version,
    notes,
    pub_date: '2026-07-19T12:00:00Z',
    platforms: { 'windows-x86_64': { url: installerUrl, signature: sha256Hex(installer) } },
  });
}
