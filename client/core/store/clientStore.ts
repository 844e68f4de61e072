import { computed, signal } from '@preact/signals';
import type { User } from '../api/records';
import type { EventHandler } from '../realtime/channel';
import type { UploadDescriptor } from '../transport/transport';
import { AnnouncementSlice } from './announcementSlice';
import { CommunitySlice } from './communitySlice';
import { DirectSlice } from './directSlice';
import { GroupSlice } from './groupSlice';
import { PeopleSlice } from './peopleSlice';
import { StoreContext, type StoreChannel, type StoreDeps } from './storeContext';
import { whenIdle } from '../platform/idle';

export { MAX_ANNOUNCEMENTS } from './announcementSlice';
export type { UnreadDiscussion } from './communitySlice';
export { makeClientId, REACTION_TIMEOUT_MS, SEND_TIMEOUT_MS, TYPING_INTERVAL_MS } from './directSlice';
export { MAX_NICKNAME, MAX_STATUS, NICKNAME_SAVE_MS, type OnlineEntry, STATUS_TIMEOUT_MS } from './peopleSlice';
export type { Result, SoundKind, StoreChannel, StoreDeps } from './storeContext';

export const PRESENCE_CLOCK_MS = 30000;

/**
 * The signed-in user's shared picture of the world: lists, counters, presence, and the operations that change
 * them. It owns the realtime channel, hands each event to the slice of its domain, and lives exactly as long
 * as the main shell. Screens see one object; each domain's state and rules live in its slice.
 */
export class ClientStore {
  private readonly ctx: StoreContext;
  private readonly direct: DirectSlice;
  private readonly groups: GroupSlice;
  private readonly people: PeopleSlice;
  private readonly communities: CommunitySlice;
  private readonly news: AnnouncementSlice;

  private readonly channelSignal = signal<StoreChannel | null>(null);
  readonly connected = computed(() => this.channelSignal.value?.connected.value ?? false);

  private readonly handlers: Array<[string, EventHandler]> = [];
  /** Screens' subscriptions, kept apart from the channel: a screen may subscribe before the store starts. */
  private readonly screenHandlers = new Set<[string, EventHandler]>();
  private clock: ReturnType<typeof setInterval> | null = null;
  private unsubscribeVisibility: (() => void) | null = null;
  /** The start's loads, settled (previews included); the first connect's refetch waits for them. */
  private firstLoads: Promise<unknown> = Promise.resolve();
  private connectedBefore = false;
  private cancelIdleRefetch: (() => void) | null = null;

  constructor(deps: StoreDeps) {
    this.ctx = new StoreContext(deps);
    this.direct = new DirectSlice(this.ctx);
    this.groups = new GroupSlice(this.ctx);
    this.people = new PeopleSlice(this.ctx, this.direct);
    this.communities = new CommunitySlice(this.ctx);
    this.news = new AnnouncementSlice(this.ctx);
    this.people.now.value = this.ctx.time();
  }

  // ---- state, as the screens read it ----------------------------------------------------------------

  get socket(): StoreChannel | null {
    return this.ctx.channel;
  }
  get user(): User {
    return this.ctx.me;
  }
  get conversations() {
    return this.direct.conversations;
  }
  get unreadDms() {
    return this.direct.unreadDms;
  }
  get groupDms() {
    return this.groups.groupDms;
  }
  get groupsSettled() {
    return this.groups.groupsSettled;
  }
  get unreadGroupDms() {
    return this.groups.unreadGroupDms;
  }
  get online() {
    return this.people.online;
  }
  get onlineIds() {
    return this.people.onlineIds;
  }
  get lastSeen() {
    return this.people.lastSeen;
  }
  get now() {
    return this.people.now;
  }
  get voiceOccupancy() {
    return this.people.voiceOccupancy;
  }
  get friends() {
    return this.people.friends;
  }
  get incoming() {
    return this.people.incoming;
  }
  get outgoing() {
    return this.people.outgoing;
  }
  get nicknames() {
    return this.people.nicknames;
  }
  get favorites() {
    return this.people.favorites;
  }
  get servers() {
    return this.communities.servers;
  }
  get serversSettled() {
    return this.communities.serversSettled;
  }
  get unreadDiscussions() {
    return this.communities.unreadDiscussions;
  }
  get announcements() {
    return this.news.announcements;
  }
  get announcementsSeenAt() {
    return this.news.announcementsSeenAt;
  }
  get unseenAnnouncementCount() {
    return this.news.unseenAnnouncementCount;
  }

  // ---- derived values -------------------------------------------------------------------------------

  get nameOf() {
    return this.people.nameOf;
  }
  get statusOf() {
    return this.people.statusOf;
  }
  get lastSeenLabel() {
    return this.people.lastSeenLabel;
  }
  get voiceChannelOf() {
    return this.people.voiceChannelOf;
  }

  // ---- lifecycle ------------------------------------------------------------------------------------

  start(): void {
    const { deps } = this.ctx;
    deps.bindKeys?.(deps.token, deps.user.id);
    const channel = deps.openChannel();
    this.ctx.channel = channel;
    this.channelSignal.value = channel;
    this.attachHandlers(channel);
    for (const [name, h] of this.screenHandlers) channel.on(name, h);
    this.announceForeground();
    this.unsubscribeVisibility = deps.visibility.subscribe(() => {
      this.announceForeground();
      if (deps.visibility.isVisible()) this.people.now.value = this.ctx.time();
    });
    this.clock = setInterval(() => {
      this.people.now.value = this.ctx.time();
    }, PRESENCE_CLOCK_MS);
    channel.connect();
    this.firstLoads = Promise.allSettled([
      ...this.reloadLists(),
      this.news.loadAnnouncements(),
      this.people.loadFavoritesWithMigration(),
      this.direct.loadUnread(),
    ]);
  }

  dispose(): void {
    this.ctx.disposed = true;
    if (this.clock !== null) clearInterval(this.clock);
    this.cancelIdleRefetch?.();
    this.unsubscribeVisibility?.();
    this.people.flushNicknames();
    const channel = this.ctx.channel;
    if (channel) {
      for (const [name, h] of this.handlers) channel.off(name, h);
      for (const [name, h] of this.screenHandlers) channel.off(name, h);
      channel.close();
    }
    this.handlers.length = 0;
  }

  private announceForeground(): void {
    this.ctx.channel?.emit('app_state', { foreground: this.ctx.deps.visibility.isVisible() });
  }

  /** Subscribes a screen to a channel event; returns the unsubscribe function. */
  subscribe(name: string, handler: EventHandler): () => void {
    // An entry of its own, so the same handler subscribed twice is also removed twice.
    const entry: [string, EventHandler] = [name, handler];
    this.screenHandlers.add(entry);
    if (this.ctx.channel && !this.ctx.disposed) this.ctx.channel.on(name, handler);
    return () => {
      if (!this.screenHandlers.delete(entry)) return;
      this.ctx.channel?.off(name, handler);
    };
  }

  /** Hands each event to the slice of its domain. */
  private attachHandlers(channel: StoreChannel): void {
    const on = (name: string, h: EventHandler) => {
      const guarded: EventHandler = (payload) => {
        if (this.ctx.disposed) return;
        try {
          h(payload);
        } catch (e) {
          console.warn(`Realtime event ${name} ignored:`, e);
        }
      };
      this.handlers.push([name, guarded]);
      channel.on(name, guarded);
    };
    const { direct, groups, people, communities, news } = this;
    on('presence', (p) => people.onPresence(p));
    on('presence_last_seen', (p) => people.onLastSeen(p));
    on('voice_state', (p) => people.onVoiceState(p));
    on('dm_message', (p) => void direct.onDmMessage(p));
    on('dm_message_updated', (p) => void direct.onDmUpdated(p));
    on('group_dm_message', (p) => groups.onGroupMessage(p));
    on('group_dm_message_updated', (p) => groups.onGroupUpdated(p));
    on('group_dm_update', () => void groups.loadGroups());
    on('discussion_activity', (p) => communities.onDiscussionActivity(p));
    on('dm_conversation_deleted', (p) => direct.onConversationDeleted(p));
    on('friend_request', () => {
      this.ctx.deps.playSound('default');
      void people.loadFriends();
      void people.loadRequests();
    });
    on('friend_update', () => {
      void people.loadFriends();
      void people.loadRequests();
      void direct.loadConversations();
    });
    on('server_updated', (p) => communities.onServerUpdated(p));
    on('server_access_revoked', (p) => communities.onServerRemoved(p));
    on('server_kicked', (p) => communities.onServerRemoved(p));
    on('server_structure_changed', () => void communities.loadServers());
    on('announcement_new', (p) => news.onAnnouncement(p));
    on('favorites_update', () => void people.loadFavorites());
    // The lists the service answers quickest first: a click right after the start meets a short one on its way.
    const lists: Array<() => Promise<void>> = [
      () => groups.loadGroups(),
      () => people.loadFriends(),
      () => people.loadRequests(),
      () => communities.loadServers(),
      () => news.loadAnnouncements(),
      () => direct.loadUnread(),
      () => direct.loadConversations(),
    ];
    const refetch = () => {
      for (const load of lists) void load();
    };
    /**
     * The first connect's refetch is a safety net, not something the user waits for: the lists are asked for one
     * at a time, each at an idle moment, so a request the user's click makes (a conversation's first page) waits
     * behind one list at most on the service, and none is asked while a screen is being built.
     */
    const refetchInTurn = (next: number) => {
      if (next >= lists.length || this.ctx.disposed) return;
      this.cancelIdleRefetch = whenIdle(() => {
        this.cancelIdleRefetch = null;
        if (this.ctx.disposed) return;
        void lists[next]!()
          .catch(() => undefined)
          .then(() => refetchInTurn(next + 1));
      });
    };
    on('connect', () => {
      this.announceForeground();
      if (this.connectedBefore) return refetch();
      this.connectedBefore = true;
      // The start's loads were asked for before the channel was up, so events in between may be missing from
      // them: the first connect refetches too, but only once those loads (and their previews) are in, so the same
      // lists are not fetched and drawn twice while the first screen is being built.
      void this.firstLoads.then(() => refetchInTurn(0));
    });
  }

  // ---- loads (failures keep the previous value) ------------------------------------------------------

  get loadFriends() {
    return this.people.loadFriends;
  }
  get loadRequests() {
    return this.people.loadRequests;
  }
  get loadNicknames() {
    return this.people.loadNicknames;
  }
  get loadFavorites() {
    return this.people.loadFavorites;
  }
  get loadConversations() {
    return this.direct.loadConversations;
  }
  get loadUnread() {
    return this.direct.loadUnread;
  }
  get loadGroups() {
    return this.groups.loadGroups;
  }
  get loadServers() {
    return this.communities.loadServers;
  }
  get loadAnnouncements() {
    return this.news.loadAnnouncements;
  }

  reload(): void {
    void this.reloadLists();
  }

  private reloadLists(): Promise<void>[] {
    return [
      this.people.loadFriends(),
      this.people.loadRequests(),
      this.people.loadNicknames(),
      this.direct.loadConversations(),
      this.groups.loadGroups(),
      this.communities.loadServers(),
    ];
  }

  reloadGroupDms = () => this.groups.loadGroups();
  reloadServers = () => this.communities.loadServers();

  // ---- direct conversations -------------------------------------------------------------------------

  sendDm(
    peer: User,
    rawText: string,
    attachment?: UploadDescriptor | null,
    fileKey?: string | null,
    clientId?: string | null,
    replyToId?: string | null,
  ) {
    return this.direct.sendDm(peer, rawText, attachment, fileKey, clientId, replyToId);
  }
  editDm(peer: User, messageId: string, rawText: string, fileKey?: string | null) {
    return this.direct.editDm(peer, messageId, rawText, fileKey);
  }
  deleteDm(peer: User, messageId: string) {
    return this.direct.deleteDm(peer, messageId);
  }
  toggleDmReaction(messageId: string, emoji: string) {
    return this.direct.toggleDmReaction(messageId, emoji);
  }
  deleteDmConversation(peerId: string): Promise<void> {
    return this.direct.deleteDmConversation(peerId);
  }
  markDmRead(peerId: string): void {
    this.direct.markDmRead(peerId);
  }
  setActiveDm(id: string | null): void {
    this.direct.setActiveDm(id);
  }
  notifyDmTyping(peerId: string): void {
    this.direct.notifyDmTyping(peerId);
  }

  // ---- groups ---------------------------------------------------------------------------------------

  sendGroupDm(
    groupId: string,
    rawText: string,
    attachment?: UploadDescriptor | null,
    clientId?: string | null,
    replyToId?: string | null,
  ) {
    return this.groups.sendGroupDm(groupId, rawText, attachment, clientId, replyToId);
  }
  editGroupDm(messageId: string, rawText: string) {
    return this.groups.editGroupDm(messageId, rawText);
  }
  deleteGroupDm(messageId: string) {
    return this.groups.deleteGroupDm(messageId);
  }
  toggleGroupDmReaction(messageId: string, emoji: string) {
    return this.groups.toggleGroupDmReaction(messageId, emoji);
  }
  toggleGroupDmPin(messageId: string, pinned: boolean) {
    return this.groups.toggleGroupDmPin(messageId, pinned);
  }
  markGroupDmRead(groupId: string): void {
    this.groups.markGroupDmRead(groupId);
  }
  setActiveGroupDm(id: string | null): void {
    this.groups.setActiveGroupDm(id);
  }

  // ---- communities and discussions ------------------------------------------------------------------

  markDiscussionRead(discussionId: string): void {
    this.communities.markDiscussionRead(discussionId);
  }
  setActiveDiscussion(id: string | null): void {
    this.communities.setActiveDiscussion(id);
  }

  // ---- people and presence --------------------------------------------------------------------------

  setStatus(raw: string) {
    return this.people.setStatus(raw);
  }
  setFriendNickname(userId: string, raw: string): void {
    this.people.setFriendNickname(userId, raw);
  }
  toggleFavorite(id: string): void {
    this.people.toggleFavorite(id);
  }
  addFriend(rawName: string) {
    return this.people.addFriend(rawName);
  }
  acceptRequest(requestId: string): Promise<void> {
    return this.people.acceptRequest(requestId);
  }
  declineRequest(requestId: string): Promise<void> {
    return this.people.declineRequest(requestId);
  }
  removeFriend(userId: string): Promise<boolean> {
    return this.people.removeFriend(userId);
  }

  // ---- announcements --------------------------------------------------------------------------------

  markAnnouncementsSeen(): Promise<void> {
    return this.news.markAnnouncementsSeen();
  }
}
