import type { KeysApi } from '../../core/keys/keysApi';
import { ApiError } from '../../core/transport/apiError';

export interface KeysBackend {
  api: KeysApi;
  register(username: string): Promise<{ token: string; userId: string }>;
  stop(): Promise<void>;
}

export type KeysCall = { op: keyof KeysApi; args: unknown[] };

/** Records every key call and can make the next calls of one operation fail as an unreachable service does. */
export function recordingApi(inner: KeysApi): KeysApi & { calls: KeysCall[]; failNext(op: keyof KeysApi, times?: number): void } {
  const calls: KeysCall[] = [];
  const failures = new Map<keyof KeysApi, number>();
  const pass = async <T>(op: keyof KeysApi, args: unknown[], run: () => Promise<T>): Promise<T> => {
    calls.push({ op, args });
    const left = failures.get(op) ?? 0;
    if (left > 0) {
      failures.set(op, left - 1);
      throw new ApiError('Не удалось связаться с сервером', 0);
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
    ...(inner.keysLookup
      ? { keysLookup: (userIds: string[], token: string) => pass('keysLookup', [userIds, token], () => inner.keysLookup!(userIds, token)) }
      : {}),
  };
}
