import { createServer, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { Server, type Socket as ServerSocket } from 'socket.io';
import type {
  Announcement,
  Community,
  ConversationSummary,
  FriendRequest,
  GroupConversation,
  User,
} from '../../core/api/records';

export interface ApiRequest {
  method: string;
  path: string;
  body: unknown;
  authorization: string | undefined;
}

export interface Received {
  name: string;
  payload: unknown;
  socketId: string;
}

/** Answers a client event; `ack` is present when the client asked for an answer. */
export type EventScript = (payload: unknown, ack: ((answer: unknown) => void) | undefined, socket: ServerSocket) => void;

/** What the request API answers; tests change it between exchanges. */
export interface ServiceData {
  friends: User[];
  incoming: FriendRequest[];
  outgoing: FriendRequest[];
  nicknames: Record<string, string>;
  conversations: ConversationSummary[];
  groups: GroupConversation[];
  /** null: the answer carries no list. */
  servers: Community[] | null;
  announcements: Announcement[];
  seenAt: string | null;
  favorites: string[];
  unread: Record<string, number>;
}

export type Stand = Awaited<ReturnType<typeof startStand>>;

/**
 * A real Socket.IO 4 server and a request API on one loopback origin. The test scripts the answers to
 * client events, pushes events of its own, refuses handshakes and drops connections; every request and
 * every received event is recorded.
 */
export async function startStand(options: { pingInterval?: number } = {}) {
  const requests: ApiRequest[] = [];
  const received: Received[] = [];
  const handshakes: Array<Record<string, unknown>> = [];
  const scripts = new Map<string, EventScript>();
  const connectionHooks: Array<(socket: ServerSocket) => void> = [];
  const failing = new Set<string>();
  const overrides = new Map<string, [number, unknown]>();
  let refusal: string | null = null;
  const data: ServiceData = {
    friends: [],
    incoming: [],
    outgoing: [],
    nicknames: {},
    conversations: [],
    groups: [],
    servers: [],
    announcements: [],
    seenAt: null,
    favorites: [],
    unread: {},
  };

  const json = (res: ServerResponse, status: number, body: unknown) => {
    res.writeHead(status, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(body));
  };

  function answer(method: string, path: string, body: unknown): [number, unknown] {
    const key = `${method} ${path}`;
    if (failing.has(key)) return [500, { error: 'Внутренняя ошибка' }];
    const fixed = overrides.get(key);
    if (fixed) return fixed;
    const fav = /^\/favorites\/([^/]+)$/.exec(path);
    if (fav && method === 'POST') {
      const id = decodeURIComponent(fav[1]);
      if (!data.favorites.includes(id)) data.favorites.push(id);
      return [200, { ok: true }];
    }
    if (fav && method === 'DELETE') {
      data.favorites = data.favorites.filter((f) => f !== decodeURIComponent(fav[1]));
      return [200, { ok: true }];
    }
    switch (key) {
      case 'GET /friends':
        return [200, { friends: data.friends }];
      case 'GET /friends/requests':
        return [200, { incoming: data.incoming, outgoing: data.outgoing }];
      case 'GET /friends/nicknames':
        return [200, { nicknames: data.nicknames }];
      case 'POST /friends/nickname':
        return [200, { ok: true }];
      case 'GET /dm':
        return [200, { conversations: data.conversations }];
      case 'GET /group-dms':
        return [200, { groups: data.groups }];
      case 'GET /servers':
        return [200, data.servers === null ? {} : { servers: data.servers }];
      case 'GET /announcements':
        return [200, { announcements: data.announcements, seenAt: data.seenAt }];
      case 'GET /favorites':
        return [200, { favorites: data.favorites }];
      case 'GET /unread':
        return [200, { dms: data.unread }];
      case 'POST /read':
        return [200, { ok: true }];
      default:
        void body;
        return [404, { error: 'Не найдено' }];
    }
  }

  const http = createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', () => {
      const raw = Buffer.concat(chunks).toString('utf8');
      let body: unknown = null;
      try {
        body = raw ? JSON.parse(raw) : null;
      } catch {
        body = raw;
      }
      const path = (req.url ?? '').split('?')[0];
      const method = req.method ?? '';
      requests.push({ method, path, body, authorization: req.headers.authorization });
      const [status, out] = answer(method, path, body);
      json(res, status, out);
    });
  });
  const io = new Server(http, {
    path: '/socket.io/',
    serveClient: false,
    // Tests that jump the clock ahead take a long heartbeat so that the jump does not look like a dead peer.
    ...(options.pingInterval ? { pingInterval: options.pingInterval, pingTimeout: options.pingInterval } : {}),
  });
  io.use((socket, next) => {
    handshakes.push({ ...(socket.handshake.auth as Record<string, unknown>) });
    if (refusal !== null) next(new Error(refusal));
    else next();
  });
  io.on('connection', (socket) => {
    for (const hook of connectionHooks) hook(socket);
    socket.onAny((name: string, ...args: unknown[]) => {
      const ack = typeof args[args.length - 1] === 'function' ? (args.pop() as (a: unknown) => void) : undefined;
      received.push({ name, payload: args[0], socketId: socket.id });
      const script = scripts.get(name);
      if (script) script(args[0], ack, socket);
      // The barrier answers at once: every packet the server sent before it has reached the client first.
      else if (name === 'barrier') ack?.({ ok: true });
    });
  });
  await new Promise<void>((r) => http.listen(0, '127.0.0.1', r));
  const { port } = http.address() as AddressInfo;

  return {
    origin: `http://127.0.0.1:${port}`,
    io,
    data,
    requests,
    received,
    handshakes,
    /** How many requests of `METHOD /path` arrived so far. */
    count(key: string): number {
      return requests.filter((r) => `${r.method} ${r.path}` === key).length;
    },
    events(name: string): unknown[] {
      return received.filter((r) => r.name === name).map((r) => r.payload);
    },
    script(name: string, fn: EventScript) {
      scripts.set(name, fn);
    },
    onConnection(hook: (socket: ServerSocket) => void) {
      connectionHooks.push(hook);
    },
    /** Makes `METHOD /path` answer 500 until `heal`. */
    fail(key: string) {
      failing.add(key);
    },
    heal(key: string) {
      failing.delete(key);
    },
    /** Makes `METHOD /path` give this status and body; undefined body restores the usual answer. */
    answer(key: string, status: number, body?: unknown) {
      if (body === undefined) overrides.delete(key);
      else overrides.set(key, [status, body]);
    },
    /** Refuses every following handshake with this message; null accepts again. */
    refuse(message: string | null) {
      refusal = message;
    },
    /** Pushes an event to every connected client. */
    push(name: string, payload?: unknown) {
      if (payload === undefined) io.emit(name);
      else io.emit(name, payload);
    },
    sockets(): ServerSocket[] {
      return [...io.sockets.sockets.values()];
    },
    async close() {
      io.disconnectSockets(true);
      await new Promise<void>((r) => {
        http.closeAllConnections();
        io.close(() => r());
      });
    },
  };
}
