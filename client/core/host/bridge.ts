/**
 * The desktop host's command bridge as the page sees it: `invoke` of a named command with an object of
 * arguments, and callback channels through which a long command sends an ordered stream of messages.
 */

/** What the host installs on the page's global object before any page script runs. */
export interface HostBridgeGlobal {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  Channel: new (handler?: (message: unknown) => void) => HostChannel;
}

export interface HostChannel {
  readonly id: number;
  onmessage: (message: unknown) => void;
  close(): void;
}

type HostGlobals = { isQuillon?: unknown; __QUILLON__?: HostBridgeGlobal };

function bridgeOf(scope: object): HostBridgeGlobal | null {
  const g = scope as HostGlobals;
  if (g.isQuillon !== true || typeof g.__QUILLON__?.invoke !== 'function') return null;
  return g.__QUILLON__;
}

/** The host marker holds: the page runs inside the desktop host. */
export function isHost(scope: object = globalThis): boolean {
  return bridgeOf(scope) !== null;
}

/** The host's error for a failed command is a text; anything else is turned into one. */
export function hostErrorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return error == null ? '' : String(error);
}

/**
 * Calls a host command. Resolves with its result; rejects with the host's error text. Outside the host
 * every call rejects.
 */
export function invoke<T = unknown>(
  command: string,
  args: Record<string, unknown> = {},
  scope: object = globalThis,
): Promise<T> {
  const bridge = bridgeOf(scope);
  if (!bridge) return Promise.reject('Команды приложения недоступны вне Solmarek для Windows');
  return bridge.invoke(command, args).then(
    (value) => value as T,
    (error: unknown) => Promise.reject(hostErrorText(error)),
  );
}

export type InvokeResult<T> = { ok: true; value: T } | { ok: false; message: string };

/** `invoke` with the outcome as a value, for callers that show the message. */
export async function invokeResult<T = unknown>(
  command: string,
  args: Record<string, unknown> = {},
  scope: object = globalThis,
): Promise<InvokeResult<T>> {
  try {
    return { ok: true, value: await invoke<T>(command, args, scope) };
  } catch (error) {
    return { ok: false, message: hostErrorText(error) };
  }
}

/** A callback channel to pass as a command argument; messages arrive in the order the host sent them. */
export function createChannel(handler: (message: unknown) => void, scope: object = globalThis): HostChannel | null {
  const bridge = bridgeOf(scope);
  return bridge ? new bridge.Channel(handler) : null;
}
