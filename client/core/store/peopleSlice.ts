import { batch, computed, signal } from '@preact/signals';
import type { FriendRequest, User } from '../api/records';
import { parseTime } from '../../ui/dates';
import type { DirectSlice } from './directSlice';
import { lastSeenText } from './lastSeen';
import { errorText, isObj, type Obj, type Result, type StoreContext, text, TEXT } from './storeContext';
import { displayNameOf } from '../../ui/displayName';
import { withStatuses } from './statuses';

export const NICKNAME_SAVE_MS = 500;
export const STATUS_TIMEOUT_MS = 10000;
export const MAX_NICKNAME = 32;
export const MAX_STATUS = 80;

export interface OnlineEntry {
  id: string;
  statusText: string | null;
}

/** People and presence: friends and requests, nicknames, favourites, who is online, last seen, voice rooms. */
export class PeopleSlice {
  readonly online = signal<OnlineEntry[]>([]);
  readonly onlineIds = computed(() => new Set(this.online.value.map((e) => e.id)));
  readonly lastSeen = signal<Record<string, string>>({});
  readonly now = signal(0);
  readonly voiceOccupancy = signal<Record<string, Array<{ userId: string }>>>({});
  readonly friends = signal<User[]>([]);
  readonly incoming = signal<FriendRequest[]>([]);
  readonly outgoing = signal<FriendRequest[]>([]);
  readonly nicknames = signal<Record<string, string>>({});
  readonly favorites = signal<Set<string>>(new Set());

  private readonly nicknameTimers = new Map<string, { timer: ReturnType<typeof setTimeout>; save: () => void }>();
  private readonly ctx: StoreContext;
  private readonly direct: DirectSlice;

  constructor(ctx: StoreContext, direct: DirectSlice) {
    this.ctx = ctx;
    this.direct = direct;
  }

  // ---- loads ----------------------------------------------------------------------------------------

  loadFriends = () => this.ctx.quietly(() => this.ctx.deps.api.listFriends(this.ctx.token), (v) => (this.friends.value = v));
  loadRequests = () =>
    this.ctx.quietly(
      () => this.ctx.deps.api.listFriendRequests(this.ctx.token),
      (v) =>
        batch(() => {
          this.incoming.value = v.incoming;
          this.outgoing.value = v.outgoing;
        }),
    );
  loadNicknames = () =>
    this.ctx.quietly(() => this.ctx.deps.api.getNicknames(this.ctx.token), (v) => (this.nicknames.value = v));
  /** Own favourite changes: when each was made, and how many of its requests are still on their way. */
  private favouriteTurn = 0;
  private readonly favouriteChanged = new Map<string, number>();
  private readonly favouriteInFlight = new Map<string, number>();

  loadFavorites = () => {
    const since = this.favouriteTurn;
    return this.ctx.quietly(
      () => this.ctx.deps.api.getFavorites(this.ctx.token),
      (v) => (this.favorites.value = this.withOwnChanges(new Set(v), since)),
    );
  };

  /**
   * The service's list, except where the user changed a star after the list was asked for or while the change is
   * still on its way: the echo of one's own first change must not flip back a second one made since.
   */
  private withOwnChanges(fresh: Set<string>, since: number): Set<string> {
    const mine = this.favorites.value;
    for (const [id, at] of this.favouriteChanged) {
      if (at <= since && !this.favouriteInFlight.get(id)) continue;
      if (mine.has(id)) fresh.add(id);
      else fresh.delete(id);
    }
    return fresh;
  }

  /** At start: a device that kept favourites locally hands them to the service once, when the service has none. */
  async loadFavoritesWithMigration(): Promise<void> {
    const { api, storage } = this.ctx.deps;
    let list: string[];
    try {
      list = await api.getFavorites(this.ctx.token);
    } catch {
      return;
    }
    if (this.ctx.disposed) return;
    this.favorites.value = new Set(list);
    if (list.length > 0) return;
    let legacy: unknown;
    try {
      legacy = JSON.parse(storage.get('favorites') ?? 'null');
    } catch {
      return;
    }
    if (!Array.isArray(legacy) || legacy.length === 0) return;
    for (const id of legacy) {
      if (typeof id !== 'string' || id === '') continue;
      try {
        await api.addFavorite(id, this.ctx.token);
      } catch {
        /* each failure is ignored */
      }
    }
    await this.loadFavorites();
  }

  // ---- derived values -------------------------------------------------------------------------------

  nameOf = (user: { id?: string; userId?: string; displayName?: string | null; username?: string } | null | undefined): string => {
    if (!user) return '';
    const id = user.id ?? user.userId;
    const nick = id ? this.nicknames.value[id] : undefined;
    if (nick) return nick;
    return displayNameOf(user);
  };

  statusOf = (userId: string): string | null => {
    const map = new Map<string, string | null>();
    for (const f of this.friends.value) if (f.statusText) map.set(f.id, f.statusText);
    for (const c of this.direct.conversations.value) if (c.user?.statusText) map.set(c.user.id, c.user.statusText);
    for (const o of this.online.value) {
      if (o.statusText) map.set(o.id, o.statusText);
      else map.delete(o.id);
    }
    return map.get(userId) ?? null;
  };

  lastSeenLabel = (userId: string, timestamp: string | null | undefined): string => {
    const given = parseTime(timestamp) ?? 0;
    const override = parseTime(this.lastSeen.value[userId]) ?? 0;
    const then = Math.max(given, override);
    return lastSeenText(then > 0 ? then : null, this.now.value);
  };

  voiceChannelOf = (userId: string): string | null => {
    for (const [room, occupants] of Object.entries(this.voiceOccupancy.value)) {
      if (occupants.some((o) => o.userId === userId)) return room;
    }
    return null;
  };

  // ---- events ---------------------------------------------------------------------------------------

  onPresence(p: unknown): void {
    if (!Array.isArray(p)) return;
    const list: OnlineEntry[] = p
      .filter((e): e is Obj => isObj(e) && typeof e.id === 'string')
      .map((e) => ({ id: e.id as string, statusText: typeof e.statusText === 'string' && e.statusText ? e.statusText : null }));
    const status = new Map(list.map((e) => [e.id, e.statusText]));
    // Presence is broadcast whole and often: lists change only where a status did, so their blocks keep still.
    const old = this.online.value;
    const same = old.length === list.length && list.every((e, i) => e.id === old[i]!.id && e.statusText === old[i]!.statusText);
    batch(() => {
      if (!same) this.online.value = list;
      this.friends.value = withStatuses(this.friends.value, status);
      this.direct.applyStatuses(status);
    });
  }

  onLastSeen(p: unknown): void {
    if (!isObj(p) || !text(p.id) || !text(p.lastSeenAt)) return;
    const id = p.id as string;
    const at = p.lastSeenAt as string;
    const known = parseTime(this.lastSeen.value[id]);
    const incoming = parseTime(at);
    if (incoming !== null && (known === null || incoming > known)) this.lastSeen.value = { ...this.lastSeen.value, [id]: at };
    this.now.value = this.ctx.time();
  }

  onVoiceState(p: unknown): void {
    const next: Record<string, Array<{ userId: string }>> = {};
    if (isObj(p)) {
      for (const [room, list] of Object.entries(p)) {
        if (Array.isArray(list)) next[room] = list.filter((o): o is { userId: string } => isObj(o) && typeof o.userId === 'string');
      }
    }
    this.voiceOccupancy.value = next;
  }

  // ---- operations -----------------------------------------------------------------------------------

  async setStatus(raw: string): Promise<Result<void>> {
    if (!this.ctx.isConnected()) return { ok: false, message: TEXT.offline };
    const value = raw.trim().slice(0, MAX_STATUS);
    const sent = await this.ctx.acknowledged('set_status', { text: value }, STATUS_TIMEOUT_MS, TEXT.statusUnconfirmed);
    if (!sent.ok) return sent;
    if (sent.value.ok !== true) return { ok: false, message: text(sent.value.error) ?? TEXT.statusFailed };
    const me = this.ctx.me.id;
    const entry: OnlineEntry = { id: me, statusText: value || null };
    const exists = this.online.value.some((e) => e.id === me);
    this.online.value = exists ? this.online.value.map((e) => (e.id === me ? entry : e)) : [...this.online.value, entry];
    return { ok: true, value: undefined };
  }

  setFriendNickname(userId: string, raw: string): void {
    const cut = raw.slice(0, MAX_NICKNAME);
    const trimmed = cut.trim();
    if (trimmed) this.nicknames.value = { ...this.nicknames.value, [userId]: cut };
    else {
      const { [userId]: _gone, ...rest } = this.nicknames.value;
      this.nicknames.value = rest;
    }
    const pending = this.nicknameTimers.get(userId);
    if (pending) clearTimeout(pending.timer);
    const save = () => void this.ctx.deps.api.setNickname(userId, trimmed, this.ctx.token).catch(() => undefined);
    const timer = setTimeout(() => {
      this.nicknameTimers.delete(userId);
      save();
    }, NICKNAME_SAVE_MS);
    this.nicknameTimers.set(userId, { timer, save });
  }

  /** A nickname typed just before the shell closes is still saved. */
  flushNicknames(): void {
    for (const pending of this.nicknameTimers.values()) {
      clearTimeout(pending.timer);
      pending.save();
    }
    this.nicknameTimers.clear();
  }

  toggleFavorite(id: string): void {
    const { api } = this.ctx.deps;
    const next = new Set(this.favorites.value);
    const adding = !next.has(id);
    if (adding) next.add(id);
    else next.delete(id);
    this.favorites.value = next;
    this.favouriteChanged.set(id, ++this.favouriteTurn);
    this.favouriteInFlight.set(id, (this.favouriteInFlight.get(id) ?? 0) + 1);
    (adding ? api.addFavorite(id, this.ctx.token) : api.removeFavorite(id, this.ctx.token))
      .catch(() => undefined)
      .finally(() => {
        const left = (this.favouriteInFlight.get(id) ?? 1) - 1;
        if (left > 0) this.favouriteInFlight.set(id, left);
        else this.favouriteInFlight.delete(id);
      });
  }

  async addFriend(rawName: string): Promise<{ ok: boolean; message: string }> {
    const name = rawName.trim();
    if (!name) return { ok: false, message: '' };
    try {
      const answer = await this.ctx.deps.api.sendFriendRequest(name, this.ctx.token);
      void this.loadFriends();
      void this.loadRequests();
      return {
        ok: true,
        message: answer.status === 'accepted' ? `Теперь вы друзья с ${name} ✓` : `Заявка отправлена: ${name} ✓`,
      };
    } catch (e) {
      return { ok: false, message: errorText(e, TEXT.failed) };
    }
  }

  async acceptRequest(requestId: string): Promise<void> {
    try {
      await this.ctx.deps.api.acceptFriendRequest(requestId, this.ctx.token);
      void this.loadFriends();
      void this.loadRequests();
    } catch {
      /* ignored */
    }
  }

  async declineRequest(requestId: string): Promise<void> {
    try {
      await this.ctx.deps.api.declineFriendRequest(requestId, this.ctx.token);
      void this.loadRequests();
    } catch {
      /* ignored */
    }
  }

  /** Removes a friend; answers whether the service did, so a screen can stay where it is after a refusal. */
  async removeFriend(userId: string): Promise<boolean> {
    try {
      await this.ctx.deps.api.removeFriend(userId, this.ctx.token);
      void this.loadFriends();
      return true;
    } catch {
      return false;
    }
  }
}
