import type { Catalogue } from '../api/catalogue';
import type { User } from '../api/records';
import type { Envelope } from '../envelope/envelope';
import type { KeyValueStore } from '../platform/keyValueStore';
import type { AckResult, EventHandler } from '../realtime/channel';
import type { VisibilitySource } from '../session/gate';
import type { StartupLoadName, StartupLoads } from './startupLoads';

export type Result<T> = { ok: true; value: T } | { ok: false; message: string };
export type SoundKind = 'dm' | 'default';

/** The part of the realtime channel the store uses. */
export interface StoreChannel {
  readonly connected: { readonly value: boolean };
  on(name: string, handler: EventHandler): void;
  off(name: string, handler: EventHandler): void;
  emit(name: string, payload?: unknown): void;
  request(name: string, payload: unknown, timeoutMs: number): Promise<AckResult>;
  connect(): void;
  close(): void;
}

export interface StoreDeps {
  api: Catalogue;
  token: string;
  user: User;
  openChannel: () => StoreChannel;
  envelope: Pick<Envelope, 'seal' | 'openPreview' | 'open'> & Partial<Pick<Envelope, 'expectPeers'>>;
  /** Tells the key manager who is signed in; it loads the local key in the background. */
  bindKeys?: (token: string, userId: string) => void;
  /** Asks the user a yes/no question (sending without end-to-end encryption). */
  confirm: (question: string) => Promise<boolean>;
  playSound: (kind: SoundKind) => void;
  visibility: VisibilitySource;
  storage: KeyValueStore;
  now?: () => number;
  /** First loads already under way for this token; each is used once, by the store's start. */
  prefetched?: StartupLoads;
}

export type Obj = Record<string, unknown>;
export const isObj = (v: unknown): v is Obj => v !== null && typeof v === 'object' && !Array.isArray(v);
export const text = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' ? v : undefined);

export function errorText(e: unknown, fallback: string): string {
  return e instanceof Error && e.message ? e.message : fallback;
}

export const TEXT = {
  empty: 'Пустое сообщение',
  offline: 'Нет соединения с сервером',
  cancelled: 'Отправка отменена',
  sendUnconfirmed: 'Сервер не подтвердил отправку',
  sendFailed: 'Не удалось отправить сообщение',
  editUnconfirmed: 'Сервер не подтвердил изменение',
  editFailed: 'Не удалось изменить сообщение',
  deleteUnconfirmed: 'Сервер не подтвердил удаление',
  deleteFailed: 'Не удалось удалить сообщение',
  reactionUnconfirmed: 'Сервер не подтвердил реакцию',
  reactionFailed: 'Не удалось изменить реакцию',
  statusUnconfirmed: 'Сервер не подтвердил изменение статуса',
  statusFailed: 'Не удалось обновить статус',
  deletedPreview: 'Сообщение удалено',
  discussion: 'Обсуждение',
  failed: 'Не удалось',
};

/** What every slice of the store shares: the store's dependencies, its channel and its lifetime. */
export class StoreContext {
  readonly deps: StoreDeps;
  channel: StoreChannel | null = null;
  disposed = false;

  constructor(deps: StoreDeps) {
    this.deps = deps;
  }

  get token(): string {
    return this.deps.token;
  }

  get me(): User {
    return this.deps.user;
  }

  time(): number {
    return (this.deps.now ?? Date.now)();
  }

  /**
   * Runs a load, except that the store's first one takes the answer of the same load already under way, if it
   * succeeds; later loads always ask the service again.
   */
  load<K extends StartupLoadName>(name: K, fresh: () => NonNullable<StartupLoads[K]>): NonNullable<StartupLoads[K]> {
    const loads = this.deps.prefetched;
    const pending = loads?.[name];
    if (!pending) return fresh();
    delete loads![name];
    const retried: Promise<unknown> = (pending as Promise<unknown>).catch(() => fresh() as Promise<unknown>);
    return retried as NonNullable<StartupLoads[K]>;
  }

  /** Loads and applies a value; a failed load keeps what the store had, and nothing lands after disposal. */
  async quietly<T>(load: () => Promise<T>, apply: (value: T) => void): Promise<void> {
    try {
      const value = await load();
      if (!this.disposed) apply(value);
    } catch {
      /* a failed refresh keeps what the store had */
    }
  }

  async acknowledged(event: string, payload: Obj, timeoutMs: number, unconfirmed: string): Promise<Result<Obj>> {
    const ch = this.channel;
    if (!ch || !ch.connected.value) return { ok: false, message: TEXT.offline };
    const result = await ch.request(event, payload, timeoutMs);
    if (!result.answered) return { ok: false, message: unconfirmed };
    return { ok: true, value: result.answer };
  }

  messageFrom<M>(answer: Obj, failed: string): Result<M> {
    if (answer.ok !== true || !isObj(answer.message)) return { ok: false, message: text(answer.error) ?? failed };
    return { ok: true, value: answer.message as M };
  }

  isConnected(): boolean {
    return this.channel?.connected.value ?? false;
  }
}
