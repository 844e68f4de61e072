import type { KeyRecord, KeysApi } from '../../core/keys/keysApi';

/** An error shaped like the transport's: a Russian message and the HTTP status. */
export class ServiceError extends Error {
  constructor(
    message: string,
    readonly status: number,
  ) {
    super(message);
  }
}

export interface KeysBackend {
  api: KeysApi;
  register(username: string): Promise<{ token: string; userId: string }>;
  stop(): Promise<void>;
}

/** An in-process stand-in of the service's three key endpoints, with the service's refusal of a second init. */
export function keysServiceStandIn(): KeysBackend {
  const tokens = new Map<string, string>();
  const keys = new Map<string, { pubKey: string; encPrivKey: string }>();
  const users = new Set<string>();
  let next = 0;

  const userOf = (token: string): string => {
    const user = tokens.get(token);
    if (!user) throw new ServiceError('Требуется авторизация', 401);
    return user;
  };

  const api: KeysApi = {
    async keysMe(token): Promise<KeyRecord> {
      return { ...keys.get(userOf(token)) };
    },
    async keysInit(pubKey, encPrivKey, token) {
      const user = userOf(token);
      if (!pubKey || !encPrivKey) throw new ServiceError('Некорректные ключи', 400);
      if (keys.has(user)) throw new ServiceError('Ключи уже созданы', 409);
      keys.set(user, { pubKey, encPrivKey });
      return {};
    },
    async keysOf(userId, token): Promise<KeyRecord> {
      userOf(token);
      if (!users.has(userId)) throw new ServiceError('Пользователь не найден', 404);
      const own = keys.get(userId);
      return own ? { pubKey: own.pubKey } : {};
    },
  };

  return {
    api,
    async register() {
      next += 1;
      const userId = `u${next}`;
      const token = `token-${next}-${Math.random().toString(36).slice(2)}`;
      users.add(userId);
      tokens.set(token, userId);
      return { token, userId };
    },
    async stop() {},
  };
}

export type KeysCall = { op: keyof KeysApi; args: unknown[] };

/** Records every call that reaches the service and can make the next calls of one operation fail. */
export function recordingApi(inner: KeysApi): KeysApi & { calls: KeysCall[]; failNext(op: keyof KeysApi, times?: number): void } {
  const calls: KeysCall[] = [];
  const failures = new Map<keyof KeysApi, number>();
  const pass = async <T>(op: keyof KeysApi, args: unknown[], run: () => Promise<T>): Promise<T> => {
    calls.push({ op, args });
    const left = failures.get(op) ?? 0;
    if (left > 0) {
      failures.set(op, left - 1);
      throw new ServiceError('Не удалось связаться с сервером', 0);
    }
    return run();
  };
  return {
    calls,
    failNext(op, times = 1) {
      failures.set(op, times);
    },
    keysMe: (token) => pass('keysMe', [token], () => inner.keysMe(token)),
    keysInit: (pubKey, encPrivKey, token) =>
      pass('keysInit', [pubKey, encPrivKey, token], () => inner.keysInit(pubKey, encPrivKey, token)),
    keysOf: (userId, token) => pass('keysOf', [userId, token], () => inner.keysOf(userId, token)),
  };
}
