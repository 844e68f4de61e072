#!/usr/bin/env node
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from './cli/args.js';
import { announce, ban, makeAdmin, revokeTokens, unban } from './cli/admin.js';
import { openDatabase } from './db/open.js';
import { createService } from './http/app.js';
import { DEFAULT_AUTH_RATE_LIMIT } from './http/rate-limit.js';
import { ForwardingStats } from './media/forwardingStats.js';
import { DEFAULT_WRITE_PACE } from './realtime/writePace.js';

const serviceDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');

const usage = `usage:
  main.js serve [--host 127.0.0.1] [--port 8080] [--data DIR] [--client DIR] [--updates DIR]
                [--auth-limit N] [--durability full|normal] [--preview-allow-host HOST:PORT[,…]]
                [--media-stats SECONDS] [--public-origin https://HOST]
                [--write-pace N] [--call-ring-seconds N]
  main.js make-admin USERNAME --data DIR
  main.js ban USERNAME [--reason TEXT] [--days N] --data DIR
  main.js unban USERNAME --data DIR
  main.js revoke-tokens USERNAME --data DIR
  main.js announce --title T --body B [--author NAME] --data DIR`;

async function serve(flags: Map<string, string>): Promise<void> {
  const host = flags.get('host') ?? '127.0.0.1';
  const port = Number(flags.get('port') ?? '8080');
  if (!Number.isInteger(port) || port < 0 || port > 65535) throw new Error('--port must be 0–65535');
  const authMax = Number(flags.get('auth-limit') ?? DEFAULT_AUTH_RATE_LIMIT.max);
  if (!Number.isInteger(authMax) || authMax < 1) throw new Error('--auth-limit must be a positive integer');
  const durability = flags.get('durability') ?? 'full';
  if (durability !== 'full' && durability !== 'normal') throw new Error('--durability must be full or normal');
  const statsEvery = flags.has('media-stats') ? Number(flags.get('media-stats')) : 0;
  if (!Number.isFinite(statsEvery) || statsEvery < 0) throw new Error('--media-stats must be a number of seconds');
  const pace = Number(flags.get('write-pace') ?? DEFAULT_WRITE_PACE.perSecond);
  if (!Number.isFinite(pace) || pace <= 0) throw new Error('--write-pace must be a positive number');
  const ringSeconds = flags.has('call-ring-seconds') ? Number(flags.get('call-ring-seconds')) : undefined;
  if (ringSeconds !== undefined && !(Number.isFinite(ringSeconds) && ringSeconds > 0)) throw new Error('--call-ring-seconds must be a positive number');
  const forwardingStats = statsEvery > 0 ? new ForwardingStats() : undefined;
  const service = await createService({
    forwardingStats,
    dataDir: flags.get('data') ?? resolve(serviceDir, '.data'),
    clientDir: flags.get('client') ?? resolve(serviceDir, '../client/dist'),
    updatesDir: flags.get('updates'),
    authRateLimit: { ...DEFAULT_AUTH_RATE_LIMIT, max: authMax },
    durability,
    // Behind a TLS front the clients' origin is not what the requests show.
    publicOrigin: flags.get('public-origin'),
    // Browser tests let an unanswered call end in seconds.
    callRingMs: ringSeconds === undefined ? undefined : ringSeconds * 1000,
    // Benchmarks raise the pace of realtime writes per user; the burst and the queue scale with it.
    writePace: { perSecond: pace, burst: pace * 3, maxWaiting: pace * 3 },
    // Link previews refuse internal addresses; a test page on this machine is admitted by name and port.
    linkPreview: { admittedHosts: (flags.get('preview-allow-host') ?? '').split(',').filter(Boolean) },
  });
  await service.app.listen({ host, port });
  const address = service.app.server.address();
  const actualPort = typeof address === 'object' && address ? address.port : port;
  const shownHost = host.includes(':') ? `[${host}]` : host;
  console.log(`listening on http://${shownHost}:${actualPort}`);
  if (forwardingStats) {
    // One line per period: packets forwarded and their delay inside the server, for measuring.
    setInterval(() => {
      const { packets, medianMs, p95Ms } = forwardingStats.take();
      console.log(`media forwarding: ${packets} packets, median ${medianMs.toFixed(3)} ms, p95 ${p95Ms.toFixed(3)} ms`);
    }, statsEvery * 1000).unref();
  }

  let stopping = false;
  const stop = () => {
    if (stopping) return;
    stopping = true;
    service.close().then(
      () => process.exit(0),
      () => process.exit(1),
    );
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

async function main(): Promise<void> {
  const { command, positional, flags } = parseArgs(process.argv.slice(2));
  if (command === 'serve') return serve(flags);

  const admin: Record<string, (db: ReturnType<typeof openDatabase>) => string> = {
    'make-admin': (db) => makeAdmin(db, positional[0]),
    ban: (db) => {
      const days = flags.has('days') ? Number(flags.get('days')) : null;
      if (days !== null && (!Number.isInteger(days) || days < 1)) throw new Error('--days must be a positive integer');
      return ban(db, positional[0], flags.get('reason') ?? '', days);
    },
    unban: (db) => unban(db, positional[0]),
    'revoke-tokens': (db) => revokeTokens(db, positional[0]),
    announce: (db) => announce(db, flags.get('title') ?? '', flags.get('body') ?? '', flags.get('author') ?? 'Команда Solmarek'),
  };
  const run = command ? admin[command] : undefined;
  if (!run) {
    console.error(usage);
    process.exit(2);
  }
  const db = openDatabase(flags.get('data') ?? resolve(serviceDir, '.data'));
  try {
    console.log(run(db));
  } finally {
    db.close();
  }
}

main().catch((err: unknown) => {
  console.error(`error: ${err instanceof Error ? err.message : String(err)}`);
  process.exit(1);
});
