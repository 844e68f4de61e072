import { batch, computed, signal } from '@preact/signals';
import type { Catalogue } from '../api/catalogue';
import type { AuthAnswer, User } from '../api/records';
import type { KeyValueStore } from '../platform/keyValueStore';
import { isApiError, messageOf } from '../transport/apiError';
import type { SessionEvent, Transport } from '../transport/transport';
import { makeGuestPassword } from './guestPassword';
import type { SessionKeyManager } from './keyManagerPort';

export type GateScreen = 'loading' | 'banned' | 'reconnecting' | 'signIn' | 'shell';
export type Outcome = { ok: true; message?: string } | { ok: false; message: string };

export const TOKEN_KEY = 'token';
export const GUEST_BANNER_KEY = 'guest-banner-hidden';
export const MEDIA_TOKEN_REFRESH_MS = 4 * 60 * 60 * 1000;
export const MEDIA_TOKEN_STALE_MS = 60 * 60 * 1000;

/** Delay before the n-th validation retry: 2 s, 4 s, 6 s, 8 s, then 10 s for ever. */
export function retryDelay(failures: number): number {
  return Math.min(2000 * failures, 10000);
}

export interface VisibilitySource {
  isVisible(): boolean;
  /** Calls back on every visibility change; returns the unsubscribe function. */
  subscribe(onChange: () => void): () => void;
}

export interface SessionGateDeps {
  api: Catalogue;
  transport: Pick<Transport, 'setMediaToken' | 'setSessionEventHandler'>;
  storage: KeyValueStore;
  sessionStorage: KeyValueStore;
  keyManager: SessionKeyManager;
  visibility?: VisibilitySource;
  now?: () => number;
  guestPassword?: () => string;
}

const TEXT = {
  fallback: 'Что-то пошло не так',
  shortClaimPassword: 'Пароль — минимум 6 символов',
  claimed: 'Аккаунт закреплён ✓ Теперь можно входить с любого устройства.',
  claimedPending: 'Аккаунт закреплён. Halcyra временно не подтвердил завершение старых звонков.',
  claimFailed: 'Не удалось закрепить аккаунт',
  shortNewPassword: 'Новый пароль — минимум 6 символов',
  passwordChanged: 'Пароль изменён ✓',
  passwordChangedPending:
    'Пароль изменён. Halcyra временно не подтвердил завершение старых звонков — новые подключения уже заблокированы.',
  passwordFailed: 'Не удалось сменить пароль',
  deleteFailed: 'Не удалось удалить аккаунт',
  incomplete: 'Сервер прислал неполный ответ. Попробуйте ещё раз.',
};

function isUserRecord(value: unknown): value is User {
  return typeof value === 'object' && value !== null && typeof (value as { id?: unknown }).id === 'string' && (value as User).id !== '';
}

/** A session answer is usable only with both a token and a user. */
function isSessionAnswer(answer: AuthAnswer | null | undefined): answer is AuthAnswer {
  return !!answer && typeof answer.token === 'string' && answer.token !== '' && isUserRecord(answer.user);
}

/**
 * Keeps the session token across restarts, validates it, and chooses between the sign-in, blocked-account,
 * lost-connection and main screens. It also runs the account operations that change the session itself.
 */
export class SessionGate {
  readonly token = signal('');
  readonly user = signal<User | null>(null);
  readonly loading = signal(true);
  readonly reconnecting = signal(false);
  readonly bannedMessage = signal('');
  readonly guestBannerHidden = signal(false);

  readonly screen = computed<GateScreen>(() => {
    if (this.loading.value) return 'loading';
    if (this.bannedMessage.value) return 'banned';
    if (this.token.value && !this.user.value && this.reconnecting.value) return 'reconnecting';
    if (!this.token.value || !this.user.value) return 'signIn';
    return 'shell';
  });

  private failures = 0;
  private retryTimer: ReturnType<typeof setTimeout> | null = null;
  /** Bumped by every new validation and by leaving: an answer for an older one is ignored. */
  private validation = 0;
  private disposed = false;
  private upkeepTimer: ReturnType<typeof setInterval> | null = null;
  private unsubscribeVisibility: (() => void) | null = null;
  private lastMediaRefresh = 0;
  private readonly deps: SessionGateDeps;

  constructor(deps: SessionGateDeps) {
    this.deps = deps;
  }

  private now(): number {
    return (this.deps.now ?? Date.now)();
  }

  start(): void {
    this.deps.transport.setSessionEventHandler((event) => this.onSessionEvent(event));
    this.guestBannerHidden.value = this.deps.sessionStorage.get(GUEST_BANNER_KEY) === '1';
    const stored = this.deps.storage.get(TOKEN_KEY) ?? '';
    this.token.value = stored;
    if (!stored) {
      this.loading.value = false;
      return;
    }
    void this.validate(stored);
  }

  dispose(): void {
    this.disposed = true;
    this.validation++;
    this.clearRetry();
    this.stopUpkeep();
    this.deps.transport.setSessionEventHandler(null);
  }

  private onSessionEvent(event: SessionEvent): void {
    this.deps.storage.remove(TOKEN_KEY);
    batch(() => {
      this.token.value = '';
      this.user.value = null;
      this.reconnecting.value = false;
      this.loading.value = false;
      if (event.kind === 'banned') this.bannedMessage.value = event.message;
    });
    this.afterSessionEnded();
  }

  private afterSessionEnded(): void {
    this.validation++;
    this.clearRetry();
    this.stopUpkeep();
    this.deps.transport.setMediaToken('');
  }

  private clearRetry(): void {
    if (this.retryTimer !== null) clearTimeout(this.retryTimer);
    this.retryTimer = null;
  }

  /** Asks the service who the token belongs to; runs at start and whenever the token changes. */
  private async validate(token: string): Promise<void> {
    const mine = ++this.validation;
    this.clearRetry();
    try {
      const answer = await this.deps.api.me(token);
      if (mine !== this.validation || this.disposed) return;
      // Not a verdict on the token: a malformed answer is retried like an unreachable service.
      if (!isUserRecord(answer?.user)) throw new Error(TEXT.incomplete);
      this.deps.transport.setMediaToken(answer.mediaToken ?? '');
      this.failures = 0;
      batch(() => {
        this.user.value = answer.user;
        this.reconnecting.value = false;
        this.loading.value = false;
      });
      this.markMediaRefreshed();
      this.startUpkeep();
    } catch (e) {
      if (mine !== this.validation || this.disposed) return;
      if (isApiError(e) && e.status === 401) {
        this.deps.storage.remove(TOKEN_KEY);
        batch(() => {
          this.token.value = '';
          this.user.value = null;
          this.loading.value = false;
        });
        return;
      }
      if (isApiError(e) && e.status === 403 && e.data?.code === 'banned') {
        // The transport has already delivered the ban as a session event.
        this.loading.value = false;
        return;
      }
      this.failures++;
      batch(() => {
        this.reconnecting.value = true;
        this.loading.value = false;
      });
      this.retryTimer = setTimeout(() => {
        this.retryTimer = null;
        if (mine === this.validation && this.token.value === token) void this.validate(token);
      }, retryDelay(this.failures));
    }
  }

  private markMediaRefreshed(): void {
    this.lastMediaRefresh = this.now();
  }

  private async refreshMediaToken(): Promise<void> {
    const token = this.token.value;
    if (!token || !this.user.value) return;
    try {
      const answer = await this.deps.api.mediaToken(token);
      if (token !== this.token.value) return;
      if (answer.mediaToken) this.deps.transport.setMediaToken(answer.mediaToken);
      this.markMediaRefreshed();
    } catch {
      /* uploads load without a valid `t` until the next refresh */
    }
  }

  private startUpkeep(): void {
    this.stopUpkeep();
    this.upkeepTimer = setInterval(() => void this.refreshMediaToken(), MEDIA_TOKEN_REFRESH_MS);
    const vis = this.deps.visibility;
    if (vis) {
      this.unsubscribeVisibility = vis.subscribe(() => {
        if (vis.isVisible() && this.now() - this.lastMediaRefresh > MEDIA_TOKEN_STALE_MS) void this.refreshMediaToken();
      });
    }
  }

  private stopUpkeep(): void {
    if (this.upkeepTimer !== null) clearInterval(this.upkeepTimer);
    this.upkeepTimer = null;
    this.unsubscribeVisibility?.();
    this.unsubscribeVisibility = null;
  }

  /** Stores and installs a fresh session: the common end of sign-in, registration and guest creation. */
  private async handOver(answer: AuthAnswer, password: string): Promise<void> {
    try {
      await this.deps.keyManager.setUp(answer.token, answer.user.id, password);
    } catch (e) {
      // A key set-up failure never stops the sign-in.
      console.error('Key set-up failed:', e);
    }
    if (this.disposed) return;
    this.deps.transport.setMediaToken(answer.mediaToken ?? '');
    this.deps.storage.set(TOKEN_KEY, answer.token);
    this.validation++;
    this.clearRetry();
    this.failures = 0;
    batch(() => {
      this.token.value = answer.token;
      this.user.value = answer.user;
      this.reconnecting.value = false;
      this.bannedMessage.value = '';
      this.loading.value = false;
    });
    this.markMediaRefreshed();
    this.startUpkeep();
  }

  async signIn(mode: 'login' | 'register', username: string, password: string, displayName = ''): Promise<Outcome> {
    try {
      const answer =
        mode === 'login'
          ? await this.deps.api.login(username, password)
          : await this.deps.api.register(username, password, displayName);
      if (!isSessionAnswer(answer)) return { ok: false, message: TEXT.incomplete };
      await this.handOver(answer, password);
      return { ok: true };
    } catch (e) {
      return { ok: false, message: messageOf(e, TEXT.fallback) };
    }
  }

  async signInAsGuest(): Promise<Outcome> {
    const password = (this.deps.guestPassword ?? makeGuestPassword)();
    try {
      const answer = await this.deps.api.guest(password);
      if (!isSessionAnswer(answer)) return { ok: false, message: TEXT.incomplete };
      await this.handOver(answer, password);
      return { ok: true };
    } catch (e) {
      return { ok: false, message: messageOf(e, TEXT.fallback) };
    }
  }

  signOut(): void {
    // The service ends the session too, so a copy of the token left anywhere stops working; a failure
    // (offline, say) still signs out here.
    const token = this.token.value;
    if (token) void this.deps.api.logout(token).catch(() => undefined);
    this.deps.storage.remove(TOKEN_KEY);
    batch(() => {
      this.token.value = '';
      this.user.value = null;
      this.reconnecting.value = false;
    });
    this.afterSessionEnded();
  }

  /** The blocked-account screen's "Выйти": the token is already gone, so this leads to the sign-in screen. */
  dismissBan(): void {
    this.bannedMessage.value = '';
  }

  replaceUser(user: User): void {
    this.user.value = user;
  }

  /** Installs a token the service returned; the shell stays up while it is validated again. */
  replaceToken(token: string): void {
    this.deps.storage.set(TOKEN_KEY, token);
    this.token.value = token;
    void this.validate(token);
  }

  hideGuestBanner(): void {
    this.deps.sessionStorage.set(GUEST_BANNER_KEY, '1');
    this.guestBannerHidden.value = true;
  }

  async claimAccount(login: string, password: string): Promise<Outcome> {
    if (password.length < 6) return { ok: false, message: TEXT.shortClaimPassword };
    try {
      const wrapped = await this.deps.keyManager.rewrap(password, this.token.value);
      if (!wrapped.ok) return { ok: false, message: wrapped.message };
      const answer = await this.deps.api.claimAccount(login.trim(), password, wrapped.encPrivKey, this.token.value);
      if (answer.token) this.replaceToken(answer.token);
      if (answer.mediaToken) this.deps.transport.setMediaToken(answer.mediaToken);
      if (answer.user) this.replaceUser(answer.user);
      return { ok: true, message: answer.mediaRevocationPending ? TEXT.claimedPending : TEXT.claimed };
    } catch (e) {
      return { ok: false, message: messageOf(e, TEXT.claimFailed) };
    }
  }

  async changePassword(current: string, next: string): Promise<Outcome> {
    if (next.length < 6) return { ok: false, message: TEXT.shortNewPassword };
    try {
      const wrapped = await this.deps.keyManager.rewrap(next, this.token.value);
      if (!wrapped.ok) return { ok: false, message: wrapped.message };
      const answer = await this.deps.api.changePassword(current, next, wrapped.encPrivKey, this.token.value);
      if (answer.token) this.replaceToken(answer.token);
      if (answer.mediaToken) this.deps.transport.setMediaToken(answer.mediaToken);
      return {
        ok: true,
        message: answer.mediaRevocationPending ? TEXT.passwordChangedPending : TEXT.passwordChanged,
      };
    } catch (e) {
      return { ok: false, message: messageOf(e, TEXT.passwordFailed) };
    }
  }

  async deleteAccount(password: string): Promise<Outcome> {
    try {
      await this.deps.api.deleteAccount(password, this.token.value);
      this.signOut();
      return { ok: true };
    } catch (e) {
      return { ok: false, message: messageOf(e, TEXT.deleteFailed) };
    }
  }
}
