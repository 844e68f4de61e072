import { signal } from '@preact/signals';
import type { Socket } from 'socket.io-client';
import { readOrThrow } from '../platform/keyValueStore';
import { TOKEN_KEY } from '../session/gate';

export const CONNECT_TIMEOUT_MS = 20000;
export const SERVICE_DISCONNECT_PROBE_MS = 1000;
/** After the client's code failed to arrive (a dropped connection), the next attempt; as the reconnection's longest wait. */
export const CLIENT_LOAD_RETRY_MS = 5000;

/** An acknowledged exchange either brings the service's answer or runs out of time. */
export type AckResult = { answered: true; answer: Record<string, unknown> } | { answered: false };

export type EventHandler = (payload: unknown) => void;

type SocketFactory = typeof import('socket.io-client').io;

/**
 * The socket.io client is a chunk of its own: the first screen of the signed-in shell paints without waiting for
 * its code, which is fetched when the channel first connects or sends.
 */
const loadSocketClient = (): Promise<SocketFactory> => import('socket.io-client').then((m) => m.io);

export interface ChannelOptions {
  origin: string;
  token: string;
  /** The token the persistent store holds now; throws when the store cannot be read. */
  storedToken: () => string | null;
  /** Asks the service who the token belongs to; a revoked or banned session ends through the transport. */
  probe: (token: string) => void;
  /** Lets tests pick the transports; the default is polling first, upgraded to WebSocket. */
  transports?: Array<'polling' | 'websocket'>;
  /** Where the socket.io client comes from; by default its own chunk. */
  loadClient?: () => Promise<SocketFactory>;
}

/** Work that needs the socket, held until its code has arrived; `drop` answers it when the channel closes first. */
interface Waiting {
  run: (socket: Socket) => void;
  drop?: () => void;
}

/**
 * The one realtime connection of a signed-in shell. It is created closed so that every handler can be
 * attached before the first exchange; `connect()` starts it. Handlers, sends and requests made before the
 * socket's code has arrived are kept and handed to the socket in their order once it exists.
 */
export class RealtimeChannel {
  readonly connected = signal(false);
  /** True once the service closed the connection or refused the handshake: the channel stays closed. */
  readonly closedByService = signal(false);
  private socket: Socket | null = null;
  private readonly options: ChannelOptions;
  private readonly handlers: Array<[string, EventHandler]> = [];
  private readonly waiting: Waiting[] = [];
  private loading = false;
  private probeTimer: ReturnType<typeof setTimeout> | null = null;
  private retryTimer: ReturnType<typeof setTimeout> | null = null;
  private closed = false;

  constructor(options: ChannelOptions) {
    this.options = options;
  }

  /** Runs `work` on the socket now, or once its code has arrived. */
  private withSocket(work: Waiting): void {
    if (this.socket) return work.run(this.socket);
    this.waiting.push(work);
    this.loadClient();
  }

  private loadClient(): void {
    if (this.loading || this.closed) return;
    this.loading = true;
    (this.options.loadClient ?? loadSocketClient)().then(
      (io) => {
        if (this.closed) return;
        const socket = this.createSocket(io);
        this.socket = socket;
        for (const [name, handler] of this.handlers) socket.on(name, handler);
        for (const work of this.waiting.splice(0)) work.run(socket);
      },
      () => {
        this.loading = false;
        if (!this.closed) this.retryTimer = setTimeout(() => this.loadClient(), CLIENT_LOAD_RETRY_MS);
      },
    );
  }

  private createSocket(io: SocketFactory): Socket {
    const socket = io(this.options.origin, {
      path: '/socket.io/',
      auth: { token: this.options.token },
      transports: this.options.transports ?? ['polling', 'websocket'],
      timeout: CONNECT_TIMEOUT_MS,
      reconnection: true,
      reconnectionAttempts: Infinity,
      reconnectionDelay: 1000,
      reconnectionDelayMax: 5000,
      randomizationFactor: 0.5,
      autoConnect: false,
      forceNew: true,
    });
    socket.on('connect', () => {
      this.connected.value = true;
    });
    socket.on('disconnect', (reason) => {
      this.connected.value = false;
      if (reason === 'io server disconnect') {
        this.closedByService.value = true;
        this.probeTimer = setTimeout(() => this.probe(), SERVICE_DISCONNECT_PROBE_MS);
      }
    });
    socket.on('connect_error', () => {
      // An inactive socket after a connection error means the service refused the handshake: no retry follows.
      if (!socket.active) this.closedByService.value = true;
      this.probe();
    });
    return socket;
  }

  private probe(): void {
    if (this.closed) return;
    let stored: string | null;
    try {
      stored = this.options.storedToken();
    } catch {
      stored = this.options.token;
    }
    if (stored === this.options.token) this.options.probe(this.options.token);
  }

  connect(): void {
    if (!this.closed) this.withSocket({ run: (socket) => socket.connect() });
  }

  on(name: string, handler: EventHandler): void {
    this.handlers.push([name, handler]);
    this.socket?.on(name, handler);
  }

  off(name: string, handler: EventHandler): void {
    const at = this.handlers.findIndex(([n, h]) => n === name && h === handler);
    if (at >= 0) this.handlers.splice(at, 1);
    this.socket?.off(name, handler);
  }

  /** Sends without an answer; while disconnected the packet waits for the next connection. */
  emit(name: string, payload?: unknown): void {
    if (this.closed) return;
    this.withSocket({ run: (socket) => (payload === undefined ? socket.emit(name) : socket.emit(name, payload)) });
  }

  /** Sends and waits for the service's answer object, at most `timeoutMs`. */
  request(name: string, payload: unknown, timeoutMs: number): Promise<AckResult> {
    return new Promise((resolve) => {
      if (this.closed) return resolve({ answered: false });
      this.withSocket({
        run: (socket) =>
          socket.timeout(timeoutMs).emit(name, payload, (err: unknown, answer: unknown) => {
            if (err) return resolve({ answered: false });
            const obj = answer !== null && typeof answer === 'object' ? (answer as Record<string, unknown>) : {};
            resolve({ answered: true, answer: obj });
          }),
        drop: () => resolve({ answered: false }),
      });
    });
  }

  close(): void {
    this.closed = true;
    if (this.probeTimer !== null) clearTimeout(this.probeTimer);
    if (this.retryTimer !== null) clearTimeout(this.retryTimer);
    for (const work of this.waiting.splice(0)) work.drop?.();
    this.handlers.length = 0;
    if (this.socket) {
      this.socket.removeAllListeners();
      this.socket.disconnect();
    }
    this.connected.value = false;
  }
}

/**
 * The channel as the main shell opens it: the session is probed through `me`, and the stored token is read
 * from the persistent storage so that a storage that cannot be read still lets the probe run.
 */
export function openShellChannel(
  origin: string,
  token: string,
  me: (token: string) => Promise<unknown>,
  storage: () => Storage = () => globalThis.localStorage,
): RealtimeChannel {
  return new RealtimeChannel({
    origin,
    token,
    storedToken: () => readOrThrow(storage, TOKEN_KEY),
    probe: (t) => void me(t).catch(() => undefined),
  });
}
