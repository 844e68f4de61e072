import Fastify, { type FastifyInstance } from 'fastify';
import multipart from '@fastify/multipart';
import fastifyStatic from '@fastify/static';
import { Server } from 'socket.io';
import { existsSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { openDatabase, type Db, type Durability } from '../db/open.js';
import { createHub, type Hub } from '../realtime/hub.js';
import { attachRealtime } from '../realtime/server.js';
import { Pusher, type PushSink } from '../push/pusher.js';
import { Presence } from '../realtime/presence.js';
import type { WritePaceSettings } from '../realtime/writePace.js';
import { HttpError } from './errors.js';
import { CORS_HEADERS, CORS_METHODS, originAllowed } from './cors.js';
import { checkedOrigin, serviceOrigin } from './origin.js';
import { webEditionPolicy } from './contentPolicy.js';
import type { ServiceContext } from './context.js';
import { authRoutes } from '../routes/auth.js';
import { uploadRoutes } from '../routes/uploads.js';
import { updateRoutes } from '../routes/updates.js';
import { registerFeatureRoutes } from '../routes/index.js';
import { watchAdminEvents } from '../realtime/admin-events.js';
import { Uploads } from '../store/files.js';
import { registerRateLimit, type AuthRateLimit } from './rate-limit.js';
import { linkPreviewRoutes, type LinkPreviewSettings } from '../routes/linkPreview.js';
import { gifRoutes } from '../routes/gifs.js';
import { emojiRoutes } from '../routes/emoji.js';
import { mediaRoutes } from '../routes/media.js';
import { channelRoutes } from '../routes/channels.js';
import { CallService } from '../calls/callService.js';
import { MediaServer } from '../media/mediaServer.js';
import { RoomTokens } from '../media/roomTokens.js';
import type { CommunityRooms } from '../media/roomAccess.js';
import type { ForwardingStats } from '../media/forwardingStats.js';
import { checkRoomAccess } from '../media/roomAccess.js';
import { userById } from '../store/users.js';
import { sessionIsLive } from '../auth/sessions.js';
import { AccountPasswordChecks } from '../auth/passwords.js';
import { membership, mustAcceptRules, voiceChannelServer } from '../store/communities.js';

export interface ServiceOptions {
  dataDir: string;
  /** The built web client (index.html and its assets); served at / when it exists. */
  clientDir?: string;
  /** Folder holding quillon-updater.json and the files it points to. */
  updatesDir?: string;
  maxUploadBytes?: number;
  /** Bytes one user's uploads may take together. */
  uploadQuotaBytes?: number;
  /** Bytes the uploads of all guest accounts may take together. */
  guestUploadTotalBytes?: number;
  /** How often uploads nobody used are looked for and removed, in ms. */
  unusedUploadSweepMs?: number;
  /** Database commits: `full` (the default) or `normal`, for measuring the difference. */
  durability?: Durability;
  /** Sign-in, registration and guest accounts per address: at most `max` of each per `windowMs`. */
  authRateLimit?: AuthRateLimit;
  /** Status lines and presence lists: at most one presence list per this many ms, one status change per user. */
  presenceIntervalMs?: number;
  /** How often the admin command line's changes are picked up, in ms. */
  adminPollMs?: number;
  /**
   * Realtime heartbeat: a ping every `intervalMs`, a pong due within `timeoutMs`. A client that hears no ping
   * for their sum drops the connection, so a service that dies without closing its sockets is noticed then.
   */
  heartbeat?: { intervalMs: number; timeoutMs: number };
  /** Link previews: limits, and `host:port` pairs admitted although internal (test pages only). */
  linkPreview?: LinkPreviewSettings;
  /** The GIF and sticker catalogue made by the build; the default is the one beside the compiled service. */
  gifDir?: string;
  /** Communities for the media server's room check; community rooms are refused without it. */
  communityRooms?: CommunityRooms;
  /** Records the media server's forwarding delay (the benchmark reads it). */
  forwardingStats?: ForwardingStats;
  /** Writes on the realtime channel per user: a burst, then a steady rate with a bounded queue. */
  writePace?: WritePaceSettings;
  /** People one media room holds at once; the default is the spatial room's 50. */
  mediaRoomCapacity?: number;
  /** The origin clients reach the service at when a TLS front sits before it (`https://chat.example`). */
  publicOrigin?: string;
  /** Where push notifications go; without one they are dropped (no push provider is reachable here). */
  pushSink?: PushSink;
  /** How long an unanswered call rings, in ms (tests shorten it). */
  callRingMs?: number;
}

export interface Service {
  app: FastifyInstance;
  db: Db;
  hub: Hub;
  presence: Presence;
  media: MediaServer;
  close(): Promise<void>;
}

export const DEFAULT_MAX_UPLOAD_BYTES = 25 * 1024 * 1024;
export const DEFAULT_UPLOAD_QUOTA_BYTES = 500 * 1024 * 1024;
export const DEFAULT_GUEST_UPLOAD_TOTAL_BYTES = 2 * 1024 * 1024 * 1024;
const DEFAULT_UNUSED_UPLOAD_SWEEP_MS = 60 * 60 * 1000;
export const DEFAULT_PRESENCE_INTERVAL_MS = 1000;
// Socket.IO's own 25 s + 20 s would leave a user looking at a live-seeming channel for 45 s after a crash.
export const DEFAULT_HEARTBEAT = { intervalMs: 2000, timeoutMs: 4000 } as const;
// In-flight requests get this long to finish on shutdown before their connections are cut.
const SHUTDOWN_GRACE_MS = 1000;
const SHUTTING_DOWN_TEXT = 'Сервис останавливается';
const JSON_BODY_LIMIT = 256 * 1024;

const refusalFor = (err: { code?: string; statusCode?: number }): { status: number; text: string } => {
  switch (err.code) {
    case 'FST_ERR_CTP_INVALID_JSON_BODY':
    case 'FST_ERR_CTP_EMPTY_JSON_BODY':
      return { status: 400, text: 'Некорректный JSON в запросе' };
    case 'FST_ERR_CTP_BODY_TOO_LARGE':
      return { status: 413, text: 'Слишком большой запрос' };
    case 'FST_ERR_CTP_INVALID_MEDIA_TYPE':
      return { status: 415, text: 'Неподдерживаемый тип данных запроса' };
    case 'FST_REQ_FILE_TOO_LARGE':
      return { status: 413, text: 'Файл слишком большой' };
  }
  if (err instanceof SyntaxError) return { status: 400, text: 'Некорректный JSON в запросе' };
  const status = err.statusCode ?? 500;
  if (status >= 400 && status < 500) return { status, text: 'Некорректный запрос' };
  return { status: 500, text: 'Внутренняя ошибка сервера' };
};

export async function createService(options: ServiceOptions): Promise<Service> {
  const dataDir = resolve(options.dataDir);
  const db = openDatabase(dataDir, options.durability);
  const app = Fastify({ logger: false, bodyLimit: JSON_BODY_LIMIT, trustProxy: false });
  let shuttingDown = false;

  const heartbeat = options.heartbeat ?? DEFAULT_HEARTBEAT;
  const io = new Server(app.server, {
    path: '/socket.io/',
    pingInterval: heartbeat.intervalMs,
    pingTimeout: heartbeat.timeoutMs,
    // A reconnection that reaches a stopping service over a kept-alive connection must not look like a success.
    allowRequest: (_req, cb) => cb(shuttingDown ? SHUTTING_DOWN_TEXT : null, !shuttingDown),
    cors: {
      origin: (origin, cb) => cb(null, originAllowed(origin)),
      credentials: false,
    },
    maxHttpBufferSize: 1e6,
  });
  const uploadsDir = join(dataDir, 'uploads');
  const uploads = new Uploads(db, uploadsDir);
  const presence = new Presence(db);
  const hub: Hub = createHub(io, db, (viewerId) => presence.listFor(viewerId), options.presenceIntervalMs ?? DEFAULT_PRESENCE_INTERVAL_MS);
  const pusher = new Pusher(db, options.pushSink ?? (() => undefined), (userId) => presence.isOnline(userId));
  const communityRooms: CommunityRooms = options.communityRooms ?? {
    // A member still facing the rules screen does not enter the community's rooms either.
    isMember: (serverId, userId) => membership(db, serverId, userId) !== undefined && !mustAcceptRules(db, serverId, userId),
    voiceRoomCommunity: (channelId) => voiceChannelServer(db, channelId),
  };
  const calls = new CallService(io, db, hub, communityRooms, { ringMs: options.callRingMs });
  attachRealtime(io, db, hub, presence, uploads, pusher, options.writePace, calls);

  const ctx: ServiceContext = {
    db,
    hub,
    dataDir,
    uploadsDir,
    maxUploadBytes: options.maxUploadBytes ?? DEFAULT_MAX_UPLOAD_BYTES,
    uploadQuotaBytes: options.uploadQuotaBytes ?? DEFAULT_UPLOAD_QUOTA_BYTES,
    guestUploadTotalBytes: options.guestUploadTotalBytes ?? DEFAULT_GUEST_UPLOAD_TOTAL_BYTES,
    uploads,
    passwordChecks: new AccountPasswordChecks(),
    pusher,
    publicOrigin: options.publicOrigin ? checkedOrigin(options.publicOrigin) : undefined,
  };

  app.addHook('onRequest', async (req, reply) => {
    reply.header('X-Content-Type-Options', 'nosniff');
    if (shuttingDown) return reply.code(503).header('Connection', 'close').send({ error: SHUTTING_DOWN_TEXT });
    const origin = req.headers.origin;
    if (originAllowed(origin)) {
      reply.header('Access-Control-Allow-Origin', origin);
      reply.header('Vary', 'Origin');
      if (req.method === 'OPTIONS') {
        reply
          .header('Access-Control-Allow-Methods', CORS_METHODS)
          .header('Access-Control-Allow-Headers', CORS_HEADERS)
          .header('Access-Control-Max-Age', '600');
        return reply.code(204).send();
      }
    }
  });

  app.setErrorHandler((err, _req, reply) => {
    if (err instanceof HttpError) {
      return reply.code(err.status).send(err.code ? { error: err.message, code: err.code } : { error: err.message });
    }
    const { status, text } = refusalFor(err as { code?: string; statusCode?: number });
    if (status >= 500) console.error(err);
    return reply.code(status).send({ error: text });
  });

  app.setNotFoundHandler((req, reply) => {
    if (req.method === 'OPTIONS') return reply.code(204).send();
    return reply.code(404).send({ error: 'Не найдено' });
  });

  await app.register(multipart);
  await registerRateLimit(app, options.authRateLimit);

  app.get('/health', async () => ({ ok: true }));
  authRoutes(app, ctx);
  uploadRoutes(app, ctx);
  updateRoutes(app, options.updatesDir ? resolve(options.updatesDir) : undefined);
  registerFeatureRoutes(app, ctx);
  linkPreviewRoutes(app, ctx, options.linkPreview);
  gifRoutes(app, ctx, options.gifDir);
  emojiRoutes(app);

  const roomTokens = new RoomTokens();
  const media = new MediaServer(app.server, {
    tokens: roomTokens,
    forwardingStats: options.forwardingStats,
    roomCapacity: options.mediaRoomCapacity,
    identify: (userId) => {
      const row = userById(db, userId);
      return row ? { username: row.username, displayName: row.display_name ?? '', avatarUrl: row.avatar_url } : undefined;
    },
    mayEnter: ({ userId, room, sessionId }) => sessionIsLive(db, sessionId) && checkRoomAccess(db, communityRooms, userId, room, calls.calls).ok,
  });
  hub.onAccessChanged(() => {
    media.recheck();
    calls.recheck();
  });
  mediaRoutes(app, ctx, roomTokens, communityRooms, calls.calls);
  channelRoutes(app, ctx, calls.rooms);

  const clientDir = options.clientDir ? resolve(options.clientDir) : undefined;
  if (clientDir && existsSync(clientDir) && statSync(clientDir).isDirectory()) {
    await app.register(async (web) => {
      // The web edition keeps its session token in the page's storage: the page runs only its own scripts
      // and no other site may frame it.
      web.addHook('onRequest', async (req, reply) => {
        reply.header('Content-Security-Policy', webEditionPolicy(serviceOrigin(req, ctx.publicOrigin)));
        reply.header('X-Frame-Options', 'DENY');
      });
      await web.register(fastifyStatic, {
        root: clientDir,
        index: ['index.html'],
        dotfiles: 'deny',
        wildcard: true,
        cacheControl: false,
        setHeaders: (res, path) => {
          // Fingerprinted modules never change; pages must be re-read after a new build.
          res.header('Cache-Control', path.startsWith(join(clientDir, 'assets')) ? 'public, max-age=31536000, immutable' : 'no-cache');
        },
      });
    });
  } else {
    app.get('/', async (_req, reply) => reply.code(404).send({ error: 'Веб-версия не собрана' }));
  }

  const stopWatching = watchAdminEvents(db, hub, options.adminPollMs ?? 500);
  // Unused uploads go after their day of grace even when their uploader never comes back.
  const sweep = setInterval(() => {
    try {
      uploads.dropAllStaleUnused();
    } catch (err) {
      console.error('upload sweep:', err);
    }
  }, options.unusedUploadSweepMs ?? DEFAULT_UNUSED_UPLOAD_SWEEP_MS);
  sweep.unref();

  return {
    app,
    db,
    hub,
    presence,
    media,
    async close() {
      if (shuttingDown) return;
      shuttingDown = true;
      stopWatching();
      clearInterval(sweep);
      calls.dispose();
      media.close();
      // Every realtime transport is closed at once and the port stops listening, so clients see a lost
      // connection now and reconnect later. No disconnect packet: a service-side disconnect would close their
      // channel for good.
      io.engine.close();
      const server = app.server;
      const stopped = new Promise<void>((done) => server.close(() => done()));
      server.closeIdleConnections();
      // A request still running gets a moment; then every connection is cut so the process never hangs on one.
      const grace = setTimeout(() => server.closeAllConnections(), SHUTDOWN_GRACE_MS);
      await stopped;
      clearTimeout(grace);
      hub.dispose();
      await io.close().catch(() => undefined);
      await app.close().catch(() => undefined);
      db.close();
    },
  };
}
