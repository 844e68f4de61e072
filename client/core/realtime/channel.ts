import { signal } from '@preact/signals';
import { io, type Socket } from 'socket.io-client';
import { readOrThrow } from '../platform/keyValueStore';
import { TOKEN_KEY } from '../session/gate';

export const CONNECT_TIMEOUT_MS = 20000;
export const SERVICE_DISCONNECT_PROBE_MS = 1000;

/** An acknowledged exchange either brings the service's answer or runs out of time. */
export type AckResult = { answered: true; answer: Record<string, unknown> } | { answered: false };

export type EventHandler = (payload: unknown) => void;

export interface ChannelOptions {
  origin: string;
  token: string;
  /** The token the persistent store holds now; throws when the store cannot be read. */
  storedToken: () => string | null;
  /** Asks the service who the token belongs to; a revoked or banned session ends through the transport. */
  probe: (token: string) => void;
  /** Lets tests pick the transports; the default is polling first, upgraded to WebSocket. */
  transports?: Array<'polling' | 'websocket'>;
}

/**
 * The one realtime connection of a signed-in shell. It is created closed so that every handler can be
 * attached before the first exchange; `connect()` starts it.
 */
export class RealtimeChannel {
  readonly connected = signal(false);
  /** True once the service closed the connection or refused the handshake: the channel stays closed. */
  readonly closedByService = signal(false);
  private readonly socket: Socket;
  private readonly options: ChannelOptions;
  private probeTimer: ReturnType<typeof setTimeout> | null = null;
  private closed = false;

  constructor(options: ChannelOptions) {
    this.options = options;
    this.socket = io(options.origin, {
      path: '/socket.io/',
      auth: { token: options.token },
      transports: options.transports ?? ['polling', 'websocket'],
      timeout: CONNECT_TIMEOUT_MS,
      reconnection: true,
      reconnectionAttempts: Infinity,
      reconnectionDelay: 1000,
      reconnectionDelayMax: 5000,
      randomizationFactor: 0.5,
      autoConnect: false,
      forceNew: true,
    });
    this.socket.on('connect', () => {
      this.connected.value = true;
    });
    this.socket.on('disconnect', (reason) => {
      this.connected.value = false;
      if (reason === 'io server disconnect') {
        this.closedByService.value = true;
        this.probeTimer = setTimeout(() => this.probe(), SERVICE_DISCONNECT_PROBE_MS);
      }
    });
    this.socket.on('connect_error', () => {
      // An inactive socket after a connection error means the service refused the handshake: no retry follows.
      if (!this.socket.active) this.closedByService.value = true;
      this.probe();
    });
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
    if (!this.closed) this.socket.connect();
  }

  on(name: string, handler: EventHandler): void {
    this.socket.on(name, handler);
  }

  off(name: string, handler: EventHandler): void {
    this.socket.off(name, handler);
  }

  /** Sends without an answer; while disconnected the packet waits for the next connection. */
  emit(name: string, payload?: unknown): void {
    if (this.closed) return;
    if (payload === undefined) this.socket.emit(name);
    else this.socket.emit(name, payload);
  }

  /** Sends and waits for the service's answer object, at most `timeoutMs`. */
  request(name: string, payload: unknown, timeoutMs: number): Promise<AckResult> {
    return new Promise((resolve) => {
      if (this.closed) return resolve({ answered: false });
      this.socket.timeout(timeoutMs).emit(name, payload, (err: unknown, answer: unknown) => {
        if (err) return resolve({ answered: false });
        const obj = answer !== null && typeof answer === 'object' ? (answer as Record<string, unknown>) : {};
        resolve({ answered: true, answer: obj });
      });
    });
  }

  close(): void {
    this.closed = true;
    if (this.probeTimer !== null) clearTimeout(this.probeTimer);
    this.socket.removeAllListeners();
    this.socket.disconnect();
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
