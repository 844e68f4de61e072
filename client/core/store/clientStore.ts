import { batch, computed, signal } from '@preact/signals';
import type { Catalogue } from '../api/catalogue';
import type {
  Announcement,
  Community,
  ConversationSummary,
  DirectMessage,
  FriendRequest,
  GroupConversation,
  GroupMessage,
  User,
} from '../api/records';
import type { Envelope } from '../envelope/envelope';
import { filePayload } from '../envelope/payload';
import type { KeyValueStore } from '../platform/keyValueStore';
import type { AckResult, EventHandler } from '../realtime/channel';
import type { VisibilitySource } from '../session/gate';
import type { UploadDescriptor } from '../transport/transport';
import { parseTime } from '../../ui/dates';
import { lastSeenText } from './lastSeen';

export const PRESENCE_CLOCK_MS = 30000;
export const TYPING_INTERVAL_MS = 2500;
export const NICKNAME_SAVE_MS = 500;
export const SEND_TIMEOUT_MS = 15000;
export const STATUS_TIMEOUT_MS = 10000;
export const MAX_ANNOUNCEMENTS = 20;
export const MAX_NICKNAME = 32;
export const MAX_STATUS = 80;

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

export interface OnlineEntry {
  id: string;
  statusText: string | null;
}

export interface UnreadDiscussion {
  serverId: string;
  title: string;
  count: number;
}

export interface StoreDeps {
  api: Catalogue;
  token: string;
  user: User;
  openChannel: () => StoreChannel;
  envelope: Pick<Envelope, 'seal' | 'openPreview' | 'open'>;
  /** Tells the key manager who is signed in; it loads the local key in the background. */
  bindKeys?: (token: string, userId: string) => void;
  /** Asks the user a yes/no question (sending without end-to-end encryption). */
  confirm: (question: string) => Promise<boolean>;
  playSound: (kind: SoundKind) => void;
  visibility: VisibilitySource;
  storage: KeyValueStore;
  now?: () => number;
}

const TEXT = {
  empty: 'Пустое сообщение',
  offline: 'Нет соединения с сервером',
  cancelled: 'Отправка отменена',
  sendUnconfirmed: 'Сервер не подтвердил отправку',
  sendFailed: 'Не удалось отправить сообщение',
  editUnconfirmed: 'Сервер не подтвердил изменение',
  editFailed: 'Не удалось изменить сообщение',
  deleteUnconfirmed: 'Сервер не подтвердил удаление',
  deleteFailed: 'Не удалось удалить сообщение',
  statusUnconfirmed: 'Сервер не подтвердил изменение статуса',
  statusFailed: 'Не удалось обновить статус',
  deletedPreview: 'Сообщение удалено',
  discussion: 'Обсуждение',
  failed: 'Не удалось',
};

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => v !== null && typeof v === 'object' && !Array.isArray(v);
const text = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' ? v : undefined);

export function makeClientId(prefix: 'dm' | 'groupdm', now: number, random: () => number = Math.random): string {
  let tail = '';
  for (let i = 0; i < 8; i++) tail += Math.floor(random() * 36).toString(36);
  return `${prefix}:${now}:${tail}`;
}

function errorText(e: unknown, fallback: string): string {
  return e instanceof Error && e.message ? e.message : fallback;
}

/**
 * The signed-in user's shared picture of the world: lists, counters, presence, and the operations that change
 * them. It owns the realtime channel and lives exactly as long as the main shell.
 */
export class ClientStore {
  readonly online = signal<OnlineEntry[]>([]);
  readonly onlineIds = computed(() => new Set(this.online.value.map((e) => e.id)));
  readonly lastSeen = signal<Record<string, string>>({});
  readonly now = signal(0);
  readonly voiceOccupancy = signal<Record<string, Array<{ userId: string }>>>({});
  readonly friends = signal<User[]>([]);
  readonly incoming = signal<FriendRequest[]>([]);
  readonly outgoing = signal<FriendRequest[]>([]);
  readonly nicknames = signal<Record<string, string>>({});
  readonly conversations = signal<ConversationSummary[]>([]);
  readonly unreadDms = signal<Record<string, number>>({});
  readonly groupDms = signal<GroupConversation[]>([]);
  readonly unreadGroupDms = signal<Record<string, number>>({});
  readonly unreadDiscussions = signal<Record<string, UnreadDiscussion>>({});
  readonly servers = signal<Community[]>([]);
  readonly favorites = signal<Set<string>>(new Set());
  readonly announcements = signal<Announcement[]>([]);
  readonly announcementsSeenAt = signal(0);
  readonly unseenAnnouncementCount = computed(() => {
    const seen = this.announcementsSeenAt.value;
    return this.announcements.value.filter((a) => (parseTime(a.createdAt) ?? 0) > seen).length;
  });
  private readonly channelSignal = signal<StoreChannel | null>(null);
  readonly connected = computed(() => this.channelSignal.value?.connected.value ?? false);

  private activeDm: string | null = null;
  private activeGroup: string | null = null;
  private activeDiscussion: string | null = null;
  private lastTyping = -Infinity;
  /** Previews of direct messages are opened side by side but land in arrival order, so the newest stays on top. */
  private dmTurn: Promise<unknown> = Promise.resolve();
  private readonly nicknameTimers = new Map<string, { timer: ReturnType<typeof setTimeout>; save: () => void }>();
  private channel: StoreChannel | null = null;
  private readonly handlers: Array<[string, EventHandler]> = [];
  /** Screens' subscriptions, kept apart from the channel: a screen may subscribe before the store starts. */
  private readonly screenHandlers = new Set<[string, EventHandler]>();
  private clock: ReturnType<typeof setInterval> | null = null;
  private unsubscribeVisibility: (() => void) | null = null;
  private disposed = false;
  private readonly deps: StoreDeps;

  constructor(deps: StoreDeps) {
    this.deps = deps;
    this.now.value = this.time();
  }

  get socket(): StoreChannel | null {
    return this.channel;
  }

  get user(): User {
    return this.deps.user;
  }

  private time(): number {
    return (this.deps.now ?? Date.now)();
  }

  // ---- lifecycle --------------------------------------------------------------------------------

  start(): void {
    const { token, user } = this.deps;
    this.deps.bindKeys?.(token, user.id);
    const channel = this.deps.openChannel();
    this.channel = channel;
    this.channelSignal.value = channel;
    this.attachHandlers(channel);
    for (const [name, h] of this.screenHandlers) channel.on(name, h);
    this.announceForeground();
    this.unsubscribeVisibility = this.deps.visibility.subscribe(() => {
      this.announceForeground();
      if (this.deps.visibility.isVisible()) this.now.value = this.time();
    });
    this.clock = setInterval(() => {
      this.now.value = this.time();
    }, PRESENCE_CLOCK_MS);
    channel.connect();
    this.reload();
    void this.loadAnnouncements();
    void this.loadFavoritesWithMigration();
    void this.loadUnread();
  }

  dispose(): void {
    this.disposed = true;
    if (this.clock !== null) clearInterval(this.clock);
    this.unsubscribeVisibility?.();
    // A nickname typed just before the shell closes is still saved.
    for (const pending of this.nicknameTimers.values()) {
      clearTimeout(pending.timer);
      pending.save();
    }
    this.nicknameTimers.clear();
    if (this.channel) {
      for (const [name, h] of this.handlers) this.channel.off(name, h);
      for (const [name, h] of this.screenHandlers) this.channel.off(name, h);
      this.channel.close();
    }
    this.handlers.length = 0;
  }

  private announceForeground(): void {
    this.channel?.emit('app_state', { foreground: this.deps.visibility.isVisible() });
  }

  /** Subscribes a screen to a channel event; returns the unsubscribe function. */
  subscribe(name: string, handler: EventHandler): () => void {
    // An entry of its own, so the same handler subscribed twice is also removed twice.
    const entry: [string, EventHandler] = [name, handler];
    this.screenHandlers.add(entry);
    if (this.channel && !this.disposed) this.channel.on(name, handler);
    return () => {
      if (!this.screenHandlers.delete(entry)) return;
      this.channel?.off(name, handler);
    };
  }

  private attachHandlers(channel: StoreChannel): void {
    const on = (name: string, h: EventHandler) => {
      const guarded: EventHandler = (payload) => {
        if (this.disposed) return;
        try {
          h(payload);
        } catch (e) {
          console.warn(`Realtime event ${name} ignored:`, e);
        }
      };
      this.handlers.push([name, guarded]);
      channel.on(name, guarded);
    };
    on('presence', (p) => this.onPresence(p));
    on('presence_last_seen', (p) => this.onLastSeen(p));
    on('voice_state', (p) => this.onVoiceState(p));
    on('dm_message', (p) => void this.onDmMessage(p));
    on('dm_message_updated', (p) => void this.onDmUpdated(p));
    on('group_dm_message', (p) => this.onGroupMessage(p));
    on('group_dm_message_updated', (p) => this.onGroupUpdated(p));
    on('group_dm_update', () => void this.loadGroups());
    on('discussion_activity', (p) => this.onDiscussionActivity(p));
    on('dm_conversation_deleted', (p) => this.onConversationDeleted(p));
    on('friend_request', () => {
      this.deps.playSound('default');
      void this.loadFriends();
      void this.loadRequests();
    });
    on('friend_update', () => {
      void this.loadFriends();
      void this.loadRequests();
      void this.loadConversations();
    });
    on('server_updated', (p) => this.onServerUpdated(p));
    on('server_access_revoked', (p) => this.onServerRemoved(p));
    on('server_kicked', (p) => this.onServerRemoved(p));
    on('server_structure_changed', () => void this.loadServers());
    on('announcement_new', (p) => this.onAnnouncement(p));
    on('favorites_update', () => void this.loadFavorites());
    on('connect', () => {
      this.announceForeground();
      void this.loadConversations();
      void this.loadGroups();
      void this.loadFriends();
      void this.loadRequests();
      void this.loadServers();
      void this.loadAnnouncements();
      void this.loadUnread();
    });
  }

  // ---- loads (failures keep the previous value) ---------------------------------------------------

  private async quietly<T>(load: () => Promise<T>, apply: (value: T) => void): Promise<void> {
    try {
      const value = await load();
      if (!this.disposed) apply(value);
    } catch {
      /* a failed refresh keeps what the store had */
    }
  }

  private get token(): string {
    return this.deps.token;
  }

  loadFriends = () => this.quietly(() => this.deps.api.listFriends(this.token), (v) => (this.friends.value = v));
  loadRequests = () =>
    this.quietly(
      () => this.deps.api.listFriendRequests(this.token),
      (v) =>
        batch(() => {
          this.incoming.value = v.incoming;
          this.outgoing.value = v.outgoing;
        }),
    );
  loadNicknames = () => this.quietly(() => this.deps.api.getNicknames(this.token), (v) => (this.nicknames.value = v));
  loadConversations = () => {
    const since = this.dmEventSeq;
    return this.quietly(
      async () => {
        const rows = await this.deps.api.listConversations(this.token);
        return Promise.all(
          rows.map(async (row) => ({
            ...row,
            lastContent: row.lastContent && row.user?.id ? await this.deps.envelope.openPreview(row.user.id, row.lastContent) : row.lastContent,
          })),
        );
      },
      (loaded) => (this.conversations.value = this.keepNewerRows(loaded, since)),
    );
  };
  loadGroups = () =>
    this.quietly(
      () => this.deps.api.listGroupDms(this.token),
      (groups) =>
        batch(() => {
          this.groupDms.value = groups;
          const unread: Record<string, number> = {};
          for (const g of groups) if ((g.unreadCount ?? 0) > 0) unread[g.id] = g.unreadCount!;
          this.unreadGroupDms.value = unread;
        }),
    );
  loadServers = () =>
    this.quietly(
      () => this.deps.api.getServers(this.token),
      (list) => {
        if (list) this.servers.value = list;
      },
    );
  loadAnnouncements = () =>
    this.quietly(
      () => this.deps.api.listAnnouncements(this.token),
      (a) =>
        batch(() => {
          this.announcements.value = a.announcements;
          this.announcementsSeenAt.value = parseTime(a.seenAt) ?? 0;
        }),
    );
  loadUnread = () => {
    const since = this.dmEventSeq;
    return this.quietly(
      () => this.deps.api.getUnread(this.token),
      (a) => {
        const counts: Record<string, number> = {};
        if (isObj(a.dms)) for (const [peer, n] of Object.entries(a.dms)) if (typeof n === 'number' && n > 0) counts[peer] = n;
        // A peer whose messages arrived (or were read) while the answer was on its way keeps what that left.
        for (const peer of this.peersTouchedSince(since)) {
          const local = this.unreadDms.value[peer];
          if (local === undefined) delete counts[peer];
          else counts[peer] = local;
        }
        this.unreadDms.value = counts;
      },
    );
  };

  /** Direct-message events are numbered so a list answer that started before one does not undo it. */
  private dmEventSeq = 0;
  private readonly peerTouchedAt = new Map<string, number>();

  private touchPeer(peerId: string): void {
    this.peerTouchedAt.set(peerId, ++this.dmEventSeq);
  }

  private peersTouchedSince(seq: number): string[] {
    return [...this.peerTouchedAt].filter(([, at]) => at > seq).map(([peer]) => peer);
  }

  /** The loaded rows, except that rows changed by events during the load stay as the events left them. */
  private keepNewerRows(loaded: ConversationSummary[], since: number): ConversationSummary[] {
    const touched = new Set(this.peersTouchedSince(since));
    if (touched.size === 0) return loaded;
    const current = this.conversations.value.filter((c) => c.user && touched.has(c.user.id));
    return [...current, ...loaded.filter((c) => !c.user || !touched.has(c.user.id))];
  }
  loadFavorites = () => this.quietly(() => this.deps.api.getFavorites(this.token), (v) => (this.favorites.value = new Set(v)));

  /** At start: a device that kept favourites locally hands them to the service once, when the service has none. */
  private async loadFavoritesWithMigration(): Promise<void> {
    let list: string[];
    try {
      list = await this.deps.api.getFavorites(this.token);
    } catch {
      return;
    }
    if (this.disposed) return;
    this.favorites.value = new Set(list);
    if (list.length > 0) return;
    let legacy: unknown;
    try {
      legacy = JSON.parse(this.deps.storage.get('favorites') ?? 'null');
    } catch {
      return;
    }
    if (!Array.isArray(legacy) || legacy.length === 0) return;
    for (const id of legacy) {
      if (typeof id !== 'string' || id === '') continue;
      try {
        await this.deps.api.addFavorite(id, this.token);
      } catch {
        /* each failure is ignored */
      }
    }
    await this.loadFavorites();
  }

  reload(): void {
    void this.loadFriends();
    void this.loadRequests();
    void this.loadNicknames();
    void this.loadConversations();
    void this.loadGroups();
    void this.loadServers();
  }

  reloadGroupDms = () => this.loadGroups();
  reloadServers = () => this.loadServers();

  // ---- derived values ------------------------------------------------------------------------------

  nameOf = (user: { id?: string; userId?: string; displayName?: string | null; username?: string } | null | undefined): string => {
    if (!user) return '';
    const id = user.id ?? user.userId;
    const nick = id ? this.nicknames.value[id] : undefined;
    if (nick) return nick;
    return user.displayName ? user.displayName : user.username ?? '';
  };

  statusOf = (userId: string): string | null => {
    const map = new Map<string, string | null>();
    for (const f of this.friends.value) if (f.statusText) map.set(f.id, f.statusText);
    for (const c of this.conversations.value) if (c.user?.statusText) map.set(c.user.id, c.user.statusText);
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

  // ---- events --------------------------------------------------------------------------------------

  private onPresence(p: unknown): void {
    if (!Array.isArray(p)) return;
    const list: OnlineEntry[] = p
      .filter((e): e is Obj => isObj(e) && typeof e.id === 'string')
      .map((e) => ({ id: e.id as string, statusText: typeof e.statusText === 'string' && e.statusText ? e.statusText : null }));
    const status = new Map(list.map((e) => [e.id, e.statusText]));
    batch(() => {
      this.online.value = list;
      this.friends.value = this.friends.value.map((f) => (status.has(f.id) ? { ...f, statusText: status.get(f.id) } : f));
      this.conversations.value = this.conversations.value.map((c) =>
        c.user && status.has(c.user.id) ? { ...c, user: { ...c.user, statusText: status.get(c.user.id) } } : c,
      );
    });
  }

  private onLastSeen(p: unknown): void {
    if (!isObj(p) || !text(p.id) || !text(p.lastSeenAt)) return;
    const id = p.id as string;
    const at = p.lastSeenAt as string;
    const known = parseTime(this.lastSeen.value[id]);
    const incoming = parseTime(at);
    if (incoming !== null && (known === null || incoming > known)) this.lastSeen.value = { ...this.lastSeen.value, [id]: at };
    this.now.value = this.time();
  }

  private onVoiceState(p: unknown): void {
    const next: Record<string, Array<{ userId: string }>> = {};
    if (isObj(p)) {
      for (const [room, list] of Object.entries(p)) {
        if (Array.isArray(list)) next[room] = list.filter((o): o is { userId: string } => isObj(o) && typeof o.userId === 'string');
      }
    }
    this.voiceOccupancy.value = next;
  }

  private putConversationOnTop(peer: User, m: DirectMessage, preview: string): void {
    const row: ConversationSummary = {
      user: peer,
      lastMessageId: m.id,
      lastContent: preview,
      lastAt: m.createdAt,
      lastAttachmentUrl: m.attachmentUrl ?? null,
      lastAttachmentName: m.attachmentName ?? null,
      lastAttachmentType: m.attachmentType ?? null,
    };
    this.conversations.value = [row, ...this.conversations.value.filter((c) => c.user?.id !== peer.id)];
  }

  /** Resolves with the opened value once every direct-message event that arrived before it has been applied. */
  private inArrivalOrder<T>(opening: Promise<T>): Promise<T> {
    const turn = this.dmTurn.then(() => opening);
    this.dmTurn = turn.catch(() => undefined);
    return turn;
  }

  private async onDmMessage(p: unknown): Promise<void> {
    if (!isObj(p) || !text(p.id)) return;
    // An attachment-only message may come without text.
    if (p.content !== undefined && p.content !== null && typeof p.content !== 'string') return;
    const m = { ...p, content: typeof p.content === 'string' ? p.content : '' } as unknown as DirectMessage;
    const mine = m.senderId === this.deps.user.id;
    const peer = mine ? m.recipient : m.sender;
    if (!isObj(peer) || !text(peer.id)) return;
    const preview = await this.inArrivalOrder(this.deps.envelope.openPreview(peer.id, m.content));
    if (this.disposed) return;
    this.touchPeer(peer.id);
    batch(() => {
      this.putConversationOnTop(peer, m, preview);
      if (!mine && this.activeDm !== peer.id) {
        this.unreadDms.value = { ...this.unreadDms.value, [peer.id]: (this.unreadDms.value[peer.id] ?? 0) + 1 };
      }
    });
    if (!mine && (this.activeDm !== peer.id || !this.deps.visibility.isVisible())) this.deps.playSound('dm');
  }

  private async onDmUpdated(p: unknown): Promise<void> {
    if (!isObj(p) || !text(p.id)) return;
    const m = p as unknown as DirectMessage;
    const peerId = m.senderId === this.deps.user.id ? m.recipientId : m.senderId;
    if (!text(peerId)) return;
    const preview = await this.inArrivalOrder(
      m.deletedAt ? Promise.resolve(TEXT.deletedPreview) : this.deps.envelope.openPreview(peerId, m.content ?? ''),
    );
    if (this.disposed) return;
    this.conversations.value = this.conversations.value.map((c) =>
      c.lastMessageId === m.id
        ? {
            ...c,
            lastContent: preview,
            lastAttachmentUrl: m.attachmentUrl ?? null,
            lastAttachmentName: m.attachmentName ?? null,
            lastAttachmentType: m.attachmentType ?? null,
          }
        : c,
    );
  }

  private onGroupMessage(p: unknown): void {
    if (!isObj(p) || !text(p.id) || !text(p.groupId)) return;
    const m = p as unknown as GroupMessage;
    const fromOther = m.senderId !== this.deps.user.id;
    const unread = fromOther && this.activeGroup !== m.groupId;
    const known = this.groupDms.value.find((g) => g.id === m.groupId);
    batch(() => {
      if (known) {
        const updated: GroupConversation = {
          ...known,
          updatedAt: m.createdAt,
          lastMessage: m,
          unreadCount: (known.unreadCount ?? 0) + (unread ? 1 : 0),
        };
        this.groupDms.value = [updated, ...this.groupDms.value.filter((g) => g.id !== m.groupId)];
      } else {
        void this.loadGroups();
      }
      if (unread) this.unreadGroupDms.value = { ...this.unreadGroupDms.value, [m.groupId]: (this.unreadGroupDms.value[m.groupId] ?? 0) + 1 };
    });
    if (fromOther && (this.activeGroup !== m.groupId || !this.deps.visibility.isVisible())) this.deps.playSound('default');
  }

  private onGroupUpdated(p: unknown): void {
    if (!isObj(p) || !text(p.id) || !text(p.groupId)) return;
    const m = p as unknown as GroupMessage;
    this.groupDms.value = this.groupDms.value.map((g) => (g.id === m.groupId && g.lastMessage?.id === m.id ? { ...g, lastMessage: m } : g));
  }

  private onDiscussionActivity(p: unknown): void {
    if (!isObj(p) || !text(p.discussionId)) return;
    const id = p.discussionId as string;
    if (p.authorId === this.deps.user.id || this.activeDiscussion === id) return;
    this.deps.playSound('default');
    const prev = this.unreadDiscussions.value[id];
    this.unreadDiscussions.value = {
      ...this.unreadDiscussions.value,
      [id]: {
        serverId: typeof p.serverId === 'string' ? p.serverId : prev?.serverId ?? '',
        title: text(p.title) ?? prev?.title ?? TEXT.discussion,
        count: (prev?.count ?? 0) + 1,
      },
    };
  }

  private onConversationDeleted(p: unknown): void {
    if (!isObj(p) || !text(p.userId)) return;
    const peer = p.userId as string;
    // A list answer already on its way must not bring the row back.
    this.touchPeer(peer);
    batch(() => {
      this.conversations.value = this.conversations.value.filter((c) => c.user?.id !== peer);
      const { [peer]: _gone, ...rest } = this.unreadDms.value;
      this.unreadDms.value = rest;
    });
  }

  private onServerUpdated(p: unknown): void {
    if (!isObj(p) || !text(p.serverId)) return;
    const { serverId, ...fields } = p;
    this.servers.value = this.servers.value.map((s) => (s.id === serverId ? { ...s, ...fields } : s));
  }

  private onServerRemoved(p: unknown): void {
    if (!isObj(p) || !text(p.serverId)) return;
    const id = p.serverId as string;
    batch(() => {
      this.servers.value = this.servers.value.filter((s) => s.id !== id);
      this.unreadDiscussions.value = Object.fromEntries(Object.entries(this.unreadDiscussions.value).filter(([, d]) => d.serverId !== id));
    });
    void this.loadServers();
  }

  private onAnnouncement(p: unknown): void {
    if (!isObj(p) || !text(p.id)) return;
    this.deps.playSound('default');
    const a = p as unknown as Announcement;
    this.announcements.value = [a, ...this.announcements.value.filter((x) => x.id !== a.id)].slice(0, MAX_ANNOUNCEMENTS);
  }

  // ---- sending -------------------------------------------------------------------------------------

  /** Seals for the peer; when sealing fails, the user decides whether the text goes without encryption. */
  private async sealFor(peerId: string, trimmed: string, fileKey: string | undefined): Promise<Result<string>> {
    const payload = fileKey ? filePayload(trimmed, fileKey) : trimmed;
    const sealed = await this.deps.envelope.seal(peerId, payload);
    if (sealed.ok && (sealed.encrypted || !fileKey)) return { ok: true, value: sealed.content };
    const question = 'Не удалось зашифровать сообщение сквозным шифрованием. Отправить без E2EE?';
    if (!(await this.deps.confirm(question))) return { ok: false, message: TEXT.cancelled };
    return { ok: true, value: trimmed };
  }

  private async acknowledged(
    event: string,
    payload: Obj,
    timeoutMs: number,
    unconfirmed: string,
  ): Promise<Result<Obj>> {
    const ch = this.channel;
    if (!ch || !ch.connected.value) return { ok: false, message: TEXT.offline };
    const result = await ch.request(event, payload, timeoutMs);
    if (!result.answered) return { ok: false, message: unconfirmed };
    return { ok: true, value: result.answer };
  }

  private messageFrom<M>(answer: Obj, failed: string): Result<M> {
    if (answer.ok !== true || !isObj(answer.message)) return { ok: false, message: text(answer.error) ?? failed };
    return { ok: true, value: answer.message as M };
  }

  private async openDm(peerId: string, m: DirectMessage): Promise<DirectMessage> {
    const opened = await this.deps.envelope.open(peerId, m.content ?? '');
    const out: DirectMessage = { ...m, content: opened.text, delivery: 'sent' };
    if (opened.fileKey) out.fileKey = opened.fileKey;
    if (m.replyTo?.content) out.replyTo = { ...m.replyTo, content: (await this.deps.envelope.open(peerId, m.replyTo.content)).text };
    return out;
  }

  async sendDm(
    peer: User,
    rawText: string,
    attachment?: UploadDescriptor | null,
    fileKey?: string | null,
    clientId?: string | null,
    replyToId?: string | null,
  ): Promise<Result<DirectMessage>> {
    const trimmed = rawText.trim();
    if (!trimmed && !attachment) return { ok: false, message: TEXT.empty };
    if (!this.channel?.connected.value) return { ok: false, message: TEXT.offline };
    const sealed = await this.sealFor(peer.id, trimmed, fileKey ?? undefined);
    if (!sealed.ok) return sealed;
    const payload: Obj = {
      clientId: clientId || makeClientId('dm', this.time()),
      recipientId: peer.id,
      content: sealed.value,
    };
    if (attachment) payload.attachment = attachment;
    if (replyToId) payload.replyToId = replyToId;
    const sent = await this.acknowledged('dm_send', payload, SEND_TIMEOUT_MS, TEXT.sendUnconfirmed);
    if (!sent.ok) return sent;
    const m = this.messageFrom<DirectMessage>(sent.value, TEXT.sendFailed);
    if (!m.ok) return m;
    const opened = await this.openDm(peer.id, m.value);
    this.touchPeer(peer.id);
    this.putConversationOnTop(peer, opened, trimmed);
    return { ok: true, value: opened };
  }

  async editDm(peer: User, messageId: string, rawText: string, fileKey?: string | null): Promise<Result<DirectMessage>> {
    const trimmed = rawText.trim();
    if (!trimmed) return { ok: false, message: TEXT.empty };
    if (!this.channel?.connected.value) return { ok: false, message: TEXT.offline };
    const sealed = await this.sealFor(peer.id, trimmed, fileKey ?? undefined);
    if (!sealed.ok) return sealed;
    const sent = await this.acknowledged('dm_edit', { messageId, content: sealed.value }, SEND_TIMEOUT_MS, TEXT.editUnconfirmed);
    if (!sent.ok) return sent;
    const m = this.messageFrom<DirectMessage>(sent.value, TEXT.editFailed);
    return m.ok ? { ok: true, value: await this.openDm(peer.id, m.value) } : m;
  }

  async deleteDm(peer: User, messageId: string): Promise<Result<DirectMessage>> {
    const sent = await this.acknowledged('dm_delete', { messageId }, SEND_TIMEOUT_MS, TEXT.deleteUnconfirmed);
    if (!sent.ok) return sent;
    const m = this.messageFrom<DirectMessage>(sent.value, TEXT.deleteFailed);
    return m.ok ? { ok: true, value: await this.openDm(peer.id, m.value) } : m;
  }

  async sendGroupDm(
    groupId: string,
    rawText: string,
    attachment?: UploadDescriptor | null,
    clientId?: string | null,
    replyToId?: string | null,
  ): Promise<Result<GroupMessage>> {
    const trimmed = rawText.trim();
    if (!trimmed && !attachment) return { ok: false, message: TEXT.empty };
    const payload: Obj = { groupId, content: trimmed };
    if (attachment) payload.attachment = attachment;
    payload.clientId = clientId || makeClientId('groupdm', this.time());
    if (replyToId) payload.replyToId = replyToId;
    const sent = await this.acknowledged('group_dm_send', payload, SEND_TIMEOUT_MS, TEXT.sendUnconfirmed);
    if (!sent.ok) return sent;
    const m = this.messageFrom<GroupMessage>(sent.value, TEXT.sendFailed);
    return m.ok ? { ok: true, value: { ...m.value, delivery: 'sent' } } : m;
  }

  async editGroupDm(messageId: string, rawText: string): Promise<Result<GroupMessage>> {
    const trimmed = rawText.trim();
    if (!trimmed) return { ok: false, message: TEXT.empty };
    const sent = await this.acknowledged('group_dm_edit', { messageId, content: trimmed }, SEND_TIMEOUT_MS, TEXT.editUnconfirmed);
    if (!sent.ok) return sent;
    const m = this.messageFrom<GroupMessage>(sent.value, TEXT.editFailed);
    return m.ok ? { ok: true, value: { ...m.value, delivery: 'sent' } } : m;
  }

  async deleteGroupDm(messageId: string): Promise<Result<GroupMessage>> {
    const sent = await this.acknowledged('group_dm_delete', { messageId }, SEND_TIMEOUT_MS, TEXT.deleteUnconfirmed);
    if (!sent.ok) return sent;
    const m = this.messageFrom<GroupMessage>(sent.value, TEXT.deleteFailed);
    return m.ok ? { ok: true, value: { ...m.value, delivery: 'sent' } } : m;
  }

  // ---- reading, typing, status ---------------------------------------------------------------------

  markDmRead(peerId: string): void {
    this.deps.api.markRead(peerId, this.token).catch(() => undefined);
    this.touchPeer(peerId);
    const { [peerId]: _gone, ...rest } = this.unreadDms.value;
    this.unreadDms.value = rest;
  }

  markGroupDmRead(groupId: string): void {
    this.deps.api.markGroupDmRead(groupId, this.token).catch(() => undefined);
    batch(() => {
      const { [groupId]: _gone, ...rest } = this.unreadGroupDms.value;
      this.unreadGroupDms.value = rest;
      this.groupDms.value = this.groupDms.value.map((g) => (g.id === groupId ? { ...g, unreadCount: 0 } : g));
    });
  }

  markDiscussionRead(discussionId: string): void {
    const { [discussionId]: _gone, ...rest } = this.unreadDiscussions.value;
    this.unreadDiscussions.value = rest;
  }

  setActiveDm(id: string | null): void {
    this.activeDm = id;
  }

  setActiveGroupDm(id: string | null): void {
    this.activeGroup = id;
  }

  setActiveDiscussion(id: string | null): void {
    this.activeDiscussion = id;
  }

  notifyDmTyping(peerId: string): void {
    const now = this.time();
    if (now - this.lastTyping < TYPING_INTERVAL_MS) return;
    this.lastTyping = now;
    this.channel?.emit('dm_typing', { toUserId: peerId });
  }

  async setStatus(raw: string): Promise<Result<void>> {
    if (!this.channel?.connected.value) return { ok: false, message: TEXT.offline };
    const value = raw.trim().slice(0, MAX_STATUS);
    const sent = await this.acknowledged('set_status', { text: value }, STATUS_TIMEOUT_MS, TEXT.statusUnconfirmed);
    if (!sent.ok) return sent;
    if (sent.value.ok !== true) return { ok: false, message: text(sent.value.error) ?? TEXT.statusFailed };
    const me = this.deps.user.id;
    const entry: OnlineEntry = { id: me, statusText: value || null };
    const exists = this.online.value.some((e) => e.id === me);
    this.online.value = exists ? this.online.value.map((e) => (e.id === me ? entry : e)) : [...this.online.value, entry];
    return { ok: true, value: undefined };
  }

  // ---- people ---------------------------------------------------------------------------------------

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
    const save = () => void this.deps.api.setNickname(userId, trimmed, this.token).catch(() => undefined);
    const timer = setTimeout(() => {
      this.nicknameTimers.delete(userId);
      save();
    }, NICKNAME_SAVE_MS);
    this.nicknameTimers.set(userId, { timer, save });
  }

  toggleFavorite(id: string): void {
    const next = new Set(this.favorites.value);
    const adding = !next.has(id);
    if (adding) next.add(id);
    else next.delete(id);
    this.favorites.value = next;
    (adding ? this.deps.api.addFavorite(id, this.token) : this.deps.api.removeFavorite(id, this.token)).catch(() => undefined);
  }

  async addFriend(rawName: string): Promise<{ ok: boolean; message: string }> {
    const name = rawName.trim();
    if (!name) return { ok: false, message: '' };
    try {
      const answer = await this.deps.api.sendFriendRequest(name, this.token);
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
      await this.deps.api.acceptFriendRequest(requestId, this.token);
      void this.loadFriends();
      void this.loadRequests();
    } catch {
      /* ignored */
    }
  }

  async declineRequest(requestId: string): Promise<void> {
    try {
      await this.deps.api.declineFriendRequest(requestId, this.token);
      void this.loadRequests();
    } catch {
      /* ignored */
    }
  }

  async removeFriend(userId: string): Promise<void> {
    try {
      await this.deps.api.removeFriend(userId, this.token);
      void this.loadFriends();
    } catch {
      /* ignored */
    }
  }

  deleteDmConversation(peerId: string): Promise<void> {
    return this.deps.api.deleteDmConversation(peerId, this.token);
  }

  async markAnnouncementsSeen(): Promise<void> {
    if (this.unseenAnnouncementCount.value === 0) return;
    try {
      const answer = await this.deps.api.markAnnouncementsSeen(this.token);
      this.announcementsSeenAt.value = parseTime(answer.seenAt) ?? this.time();
    } catch {
      /* ignored */
    }
  }
}
