import { ApiError } from '../transport/apiError';
import type { JsonObject, Transport, UploadDescriptor } from '../transport/transport';
import type {
  Announcement,
  AuditEntry,
  AuthAnswer,
  ClaimAnswer,
  Community,
  CommunityEvent,
  ConversationSummary,
  Discussion,
  DiscussionSummary,
  DmHistoryPage,
  FriendRequest,
  GroupConversation,
  GroupMessage,
  HistoryPage,
  DirectMessage,
  KeyRecord,
  LinkPreview,
  MediaSession,
  MemberRole,
  Post,
  SearchHit,
  TokenChangeAnswer,
  User,
} from './records';

type Token = string | null | undefined;
type Body = Record<string, unknown>;

/** Drops keys whose value is undefined: the service gets missing values left out, never null. */
export function compact(body: Body): Body {
  const out: Body = {};
  for (const [k, v] of Object.entries(body)) if (v !== undefined) out[k] = v;
  return out;
}

/** Builds a query string in the given order; values are URL-encoded and undefined ones left out. */
export function query(pairs: Array<[string, string | number | undefined | null]>): string {
  const parts = pairs
    .filter((p): p is [string, string | number] => p[1] !== undefined && p[1] !== null)
    .map(([k, v]) => `${encodeURIComponent(k)}=${encodeURIComponent(String(v))}`);
  return parts.length ? `?${parts.join('&')}` : '';
}

export const BAD_ID = 'Неверный идентификатор';

/**
 * One path segment from an id, so an id taken from a link can never step to another route: every reserved
 * character is encoded, and the dot segments that URL parsing would resolve (even when encoded) are refused.
 */
export function seg(id: string): string {
  const raw = String(id);
  if (raw === '' || raw === '.' || raw === '..') throw new ApiError(BAD_ID, 0);
  try {
    return encodeURIComponent(raw);
  } catch {
    // A lone surrogate cannot be written as UTF-8.
    throw new ApiError(BAD_ID, 0);
  }
}

/** Calls that throw while building their request reject instead, as every other failure of a call does. */
function rejectingThrows<T extends Record<string, (...args: never[]) => Promise<unknown>>>(ops: T): T {
  const out: Record<string, unknown> = {};
  for (const [name, op] of Object.entries(ops)) {
    out[name] = (...args: never[]) => {
      try {
        return op(...args);
      } catch (e) {
        return Promise.reject(e);
      }
    };
  }
  return out as T;
}

function listOf<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

/** The journal may come as a bare list or under `auditLogs` or `logs`; anything else is an empty journal. */
export function auditRows(answer: unknown): AuditEntry[] {
  if (Array.isArray(answer)) return answer as AuditEntry[];
  if (answer && typeof answer === 'object') {
    const o = answer as JsonObject;
    if (Array.isArray(o.auditLogs)) return o.auditLogs as AuditEntry[];
    if (Array.isArray(o.logs)) return o.logs as AuditEntry[];
  }
  return [];
}

/** Every named service operation; each is a thin wrapper over the transport, token last. */
export function createCatalogue(t: Transport) {
  const get = (path: string, token?: Token) => t.request(path, {}, token);
  const send = (method: string, path: string, body: Body | undefined, token?: Token) =>
    t.request(path, body === undefined ? { method } : { method, body: JSON.stringify(compact(body)) }, token);
  const post = (path: string, body: Body, token?: Token) => send('POST', path, body, token);
  const del = (path: string, token?: Token) => send('DELETE', path, undefined, token);
  const patch = (path: string, body: Body, token?: Token) => send('PATCH', path, body, token);
  const as = <T>(p: Promise<JsonObject>) => p as Promise<unknown> as Promise<T>;
  const done = async (p: Promise<JsonObject>): Promise<void> => {
    await p;
  };

  return rejectingThrows({
    // Account and session
    register: (username: string, password: string, displayName: string) =>
      as<AuthAnswer>(post('/auth/register', { username, password, displayName })),
    login: (username: string, password: string) => as<AuthAnswer>(post('/auth/login', { username, password })),
    guest: (password: string) => as<AuthAnswer>(post('/auth/guest', { password })),
    claimAccount: (username: string, password: string, encPrivKey: string | undefined, token: Token) =>
      as<ClaimAnswer>(post('/auth/claim', { username, password, encPrivKey }, token)),
    me: (token: Token) => as<{ user: User; mediaToken?: string }>(get('/auth/me', token)),
    mediaToken: (token: Token) => as<{ mediaToken?: string }>(get('/auth/media-token', token)),
    logout: (token: Token) => done(post('/auth/logout', {}, token)),
    changePassword: (currentPassword: string, newPassword: string, encPrivKey: string | undefined, token: Token) =>
      as<TokenChangeAnswer>(post('/auth/change-password', { currentPassword, newPassword, encPrivKey }, token)),
    deleteAccount: (password: string, token: Token) => done(post('/auth/delete', { password }, token)),
    changeDisplayName: (displayName: string, token: Token) =>
      as<{ user: User }>(post('/auth/display-name', { displayName }, token)),
    setAvatar: (url: string | null, token: Token) => as<{ user: User }>(post('/auth/avatar', { url }, token)),
    updateNotificationPrefs: (
      prefs: Partial<Pick<User, 'notifyDm' | 'notifyMention' | 'notifyCall' | 'dndEnabled'>>,
      token: Token,
    ) => as<{ user: User }>(post('/auth/notification-prefs', prefs, token)),

    // Files, media, search
    uploadFile: (file: Blob & { name?: string }, token: Token): Promise<UploadDescriptor> => t.upload(file, token),
    /** A single-use address of a stored file (`/uploads/…`) for opening it outside the app. */
    fileLink: (storedUrl: string, token: Token) => as<{ url: string }>(post(`${storedUrl}/link`, {}, token)),
    mediaSession: (room: string, token: Token) => as<MediaSession>(get(`/media/session${query([['room', room]])}`, token)),
    getLinkPreview: (url: string, token: Token) => as<LinkPreview>(get(`/og-preview${query([['url', url]])}`, token)),
    searchGifs: (q: string, page: number, kind: 'gifs' | 'stickers' | undefined, token: Token) =>
      as<{ items?: unknown[] }>(get(`/gifs${query([['q', q], ['page', page], ['kind', kind ?? 'gifs']])}`, token)),
    searchContent: (q: string, token: Token) => as<{ results?: SearchHit[] }>(get(`/search${query([['q', q]])}`, token)),

    // Communities
    /** Resolves to the list, or undefined when the answer carries none (the caller keeps what it knows). */
    getServers: async (token: Token): Promise<Community[] | undefined> => {
      const a = await get('/servers', token);
      return Array.isArray(a.servers) ? (a.servers as Community[]) : undefined;
    },
    createServer: (name: string, token: Token) => as<{ server: Community }>(post('/servers', { name }, token)),
    updateServer: (
      serverId: string,
      changes: Partial<Pick<Community, 'name' | 'description' | 'avatarUrl' | 'bannerUrl' | 'onboardingEnabled' | 'rules'>>,
      token: Token,
    ) => done(patch(`/servers/${seg(serverId)}`, changes, token)),
    deleteServer: (serverId: string, token: Token) => done(del(`/servers/${seg(serverId)}`, token)),
    acceptRules: (serverId: string, token: Token) => done(post(`/servers/${seg(serverId)}/accept-rules`, {}, token)),
    transferServerOwner: (serverId: string, newOwnerId: string, token: Token) =>
      done(post(`/servers/${seg(serverId)}/transfer-owner`, { newOwnerId }, token)),
    addServerMembers: (serverId: string, memberIds: string[], token: Token) =>
      done(post(`/servers/${seg(serverId)}/members`, { memberIds }, token)),
    removeServerMember: (serverId: string, userId: string, token: Token) =>
      done(del(`/servers/${seg(serverId)}/members/${seg(userId)}`, token)),
    setMemberRole: (serverId: string, userId: string, role: MemberRole, token: Token) =>
      done(post(`/servers/${seg(serverId)}/members/${seg(userId)}/role`, { role }, token)),
    muteServerMember: (serverId: string, userId: string, reason: string, duration: number | undefined, token: Token) =>
      done(post(`/servers/${seg(serverId)}/members/${seg(userId)}/mute`, { reason, duration }, token)),
    unmuteServerMember: (serverId: string, userId: string, token: Token) =>
      done(post(`/servers/${seg(serverId)}/members/${seg(userId)}/unmute`, {}, token)),
    banServerMember: (serverId: string, userId: string, reason: string, duration: number | undefined, token: Token) =>
      done(post(`/servers/${seg(serverId)}/members/${seg(userId)}/ban`, { reason, duration }, token)),
    unbanServerMember: (serverId: string, userId: string, token: Token) =>
      done(post(`/servers/${seg(serverId)}/members/${seg(userId)}/unban`, {}, token)),
    kickServerMember: (serverId: string, userId: string, reason: string, token: Token) =>
      done(post(`/servers/${seg(serverId)}/members/${seg(userId)}/kick`, { reason }, token)),
    getServerBans: (serverId: string, token: Token) => get(`/servers/${seg(serverId)}/bans`, token),
    getAuditLog: async (serverId: string, token: Token): Promise<AuditEntry[]> =>
      auditRows(await t.request(`/servers/${seg(serverId)}/audit`, {}, token)),
    createInvite: (serverId: string, options: { maxUses: number; expiresIn: number } | undefined, token: Token) =>
      as<{ code: string }>(post(`/servers/${seg(serverId)}/invites`, options ?? {}, token)),
    joinByCode: (code: string, token: Token) => as<{ server: Community }>(post(`/invites/${seg(code)}/join`, {}, token)),
    createCategory: (serverId: string, name: string, token: Token) =>
      done(post(`/servers/${seg(serverId)}/categories`, { name }, token)),
    createChannel: (
      serverId: string,
      name: string,
      type: 'text' | 'voice' | undefined,
      categoryId: string | undefined,
      isPrivate: boolean | undefined,
      token: Token,
    ) => done(post(`/servers/${seg(serverId)}/channels`, { name, type: type ?? 'text', categoryId, isPrivate }, token)),
    renameChannel: (channelId: string, name: string, token: Token) => done(patch(`/channels/${seg(channelId)}`, { name }, token)),
    deleteChannel: (channelId: string, token: Token) => done(del(`/channels/${seg(channelId)}`, token)),
    clearChannelMessages: (channelId: string, token: Token) => done(del(`/channels/${seg(channelId)}/messages`, token)),

    // Discussions and events
    listDiscussions: async (serverId: string, token: Token) =>
      listOf<DiscussionSummary>((await get(`/servers/${seg(serverId)}/discussions`, token)).discussions),
    createDiscussion: (serverId: string, title: string, content: string, tags: string[], token: Token) =>
      as<{ id: string }>(post(`/servers/${seg(serverId)}/discussions`, { title, content, tags }, token)),
    getDiscussion: (discussionId: string, token: Token) =>
      as<{ discussion: Discussion }>(get(`/discussions/${seg(discussionId)}`, token)),
    addPost: (
      discussionId: string,
      content: string,
      parentId: string | undefined,
      attachment: UploadDescriptor | undefined,
      token: Token,
    ) => as<{ post: Post }>(post(`/discussions/${seg(discussionId)}/posts`, { content, parentId, attachment }, token)),
    toggleReaction: (postId: string, emoji: string, token: Token) =>
      done(post(`/posts/${seg(postId)}/reactions`, { emoji }, token)),
    pinDiscussion: (discussionId: string, token: Token) =>
      as<{ pinned: boolean }>(post(`/discussions/${seg(discussionId)}/pin`, {}, token)),
    deleteDiscussion: (discussionId: string, token: Token) => done(del(`/discussions/${seg(discussionId)}`, token)),
    deletePost: (postId: string, token: Token) => done(del(`/posts/${seg(postId)}`, token)),
    listEvents: async (serverId: string, token: Token) =>
      listOf<CommunityEvent>((await get(`/servers/${seg(serverId)}/events`, token)).events),
    createEvent: (
      serverId: string,
      event: { title: string; description: string; startAt: string; durationMin: number; channelId: string | null },
      token: Token,
    ) => done(post(`/servers/${seg(serverId)}/events`, event, token)),
    rsvpEvent: (eventId: string, status: 'going' | 'declined', token: Token) =>
      done(post(`/events/${seg(eventId)}/rsvp`, { status }, token)),
    deleteEvent: (eventId: string, token: Token) => done(del(`/events/${seg(eventId)}`, token)),
    upcomingEvents: async (token: Token) => listOf<CommunityEvent>((await get('/events/upcoming', token)).events),

    // Direct conversations
    listConversations: async (token: Token) =>
      listOf<ConversationSummary>((await get('/dm', token)).conversations),
    deleteDmConversation: (userId: string, token: Token) => done(del(`/dm/${seg(userId)}`, token)),
    getDmMessages: (userId: string, limit: number | undefined, before: string | undefined, token: Token) =>
      as<DmHistoryPage>(get(`/dm/${seg(userId)}/messages${query([['limit', limit ?? 50], ['before', before || undefined]])}`, token)),
    getCommonServers: async (userId: string, token: Token) =>
      listOf<{ id: string; name: string }>((await get(`/dm/${seg(userId)}/common-servers`, token)).servers),
    getPinnedDms: async (userId: string, token: Token) =>
      listOf<DirectMessage>((await get(`/dm/${seg(userId)}/pinned`, token)).messages),
    togglePinDm: (messageId: string, pinned: boolean, token: Token) =>
      as<{ pinned: boolean }>(post(`/dm/messages/${seg(messageId)}/pin`, { pinned }, token)),
    getUnread: (token: Token) => as<{ dms?: Record<string, number> }>(get('/unread', token)),
    markRead: (peerId: string, token: Token) => done(post('/read', { kind: 'dm', refId: peerId }, token)),

    // Group conversations
    listGroupDms: async (token: Token) => listOf<GroupConversation>((await get('/group-dms', token)).groups),
    createGroupDm: (name: string, memberIds: string[], token: Token) =>
      as<{ group: GroupConversation }>(post('/group-dms', { name, memberIds }, token)),
    getGroupDmMessages: (groupId: string, limit: number | undefined, before: string | undefined, token: Token) =>
      as<HistoryPage<GroupMessage>>(
        get(`/group-dms/${seg(groupId)}/messages${query([['limit', limit ?? 50], ['before', before || undefined]])}`, token),
      ),
    markGroupDmRead: (groupId: string, token: Token) => done(post(`/group-dms/${seg(groupId)}/read`, {}, token)),
    leaveGroupDm: (groupId: string, token: Token) => done(post(`/group-dms/${seg(groupId)}/leave`, {}, token)),
    updateGroupDm: (groupId: string, changes: { name?: string; avatarUrl?: string | null }, token: Token) =>
      done(patch(`/group-dms/${seg(groupId)}`, changes, token)),
    addGroupDmMembers: (groupId: string, memberIds: string[], token: Token) =>
      done(post(`/group-dms/${seg(groupId)}/members`, { memberIds }, token)),
    removeGroupDmMember: (groupId: string, userId: string, token: Token) =>
      done(del(`/group-dms/${seg(groupId)}/members/${seg(userId)}`, token)),
    deleteGroupDm: (groupId: string, token: Token) => done(del(`/group-dms/${seg(groupId)}`, token)),

    // Friends, blocks, nicknames, favourites, reports
    listFriends: async (token: Token) => listOf<User>((await get('/friends', token)).friends),
    listFriendRequests: async (token: Token) => {
      const a = await get('/friends/requests', token);
      return { incoming: listOf<FriendRequest>(a.incoming), outgoing: listOf<FriendRequest>(a.outgoing) };
    },
    sendFriendRequest: (username: string, token: Token) =>
      as<{ status?: string }>(post('/friends/requests', { username }, token)),
    acceptFriendRequest: (requestId: string, token: Token) =>
      done(post(`/friends/requests/${seg(requestId)}/accept`, {}, token)),
    declineFriendRequest: (requestId: string, token: Token) => done(del(`/friends/requests/${seg(requestId)}`, token)),
    removeFriend: (userId: string, token: Token) => done(del(`/friends/${seg(userId)}`, token)),
    getNicknames: async (token: Token): Promise<Record<string, string>> => {
      const n = (await get('/friends/nicknames', token)).nicknames;
      return n && typeof n === 'object' && !Array.isArray(n) ? (n as Record<string, string>) : {};
    },
    setNickname: (userId: string, nickname: string, token: Token) =>
      done(post('/friends/nickname', { userId, nickname }, token)),
    listBlocks: async (token: Token) => listOf<User>((await get('/blocks', token)).blocked),
    blockUser: (userId: string, token: Token) => done(post(`/blocks/${seg(userId)}`, {}, token)),
    unblockUser: (userId: string, token: Token) => done(del(`/blocks/${seg(userId)}`, token)),
    getFavorites: async (token: Token) => listOf<string>((await get('/favorites', token)).favorites),
    addFavorite: (id: string, token: Token) => done(post(`/favorites/${seg(id)}`, {}, token)),
    removeFavorite: (id: string, token: Token) => done(del(`/favorites/${seg(id)}`, token)),
    report: (targetType: 'user' | 'post', targetId: string, reason: string, token: Token) =>
      done(post('/reports', { targetType, targetId, reason }, token)),

    // End-to-end keys
    keysMe: (token: Token) => as<KeyRecord>(get('/keys/me', token)),
    keysInit: (pubKey: string, encPrivKey: string, token: Token) => done(post('/keys/init', { pubKey, encPrivKey }, token)),
    keysRewrap: (encPrivKey: string, token: Token) => done(post('/keys/rewrap', { encPrivKey }, token)),
    keysOf: (userId: string, token: Token) => as<KeyRecord>(get(`/keys/${seg(userId)}`, token)),
    keysLookup: (userIds: string[], token: Token) =>
      as<{ keys?: Record<string, string | null> }>(post('/keys/lookup', { userIds }, token)),

    // Announcements and administration
    listAnnouncements: async (token: Token) => {
      const a = await get('/announcements', token);
      return {
        announcements: listOf<Announcement>(a.announcements),
        seenAt: typeof a.seenAt === 'string' ? a.seenAt : null,
      };
    },
    markAnnouncementsSeen: (token: Token) => as<{ seenAt?: string }>(post('/announcements/seen', {}, token)),
    adminCreateAnnouncement: (title: string, body: string, token: Token) =>
      as<{ announcement: Announcement }>(post('/admin/announcements', { title, body }, token)),
    adminDeleteAnnouncement: (announcementId: string, token: Token) =>
      done(del(`/admin/announcements/${seg(announcementId)}`, token)),
    adminListUsers: (token: Token) => get('/admin/users', token),
    adminDeleteUser: (userId: string, token: Token) => done(del(`/admin/users/${seg(userId)}`, token)),
    adminBanUser: (userId: string, reason: string, days: number | null, token: Token) =>
      as<{ bannedUntil?: string | null }>(post(`/admin/users/${seg(userId)}/ban`, { reason, days }, token)),
    adminUnbanUser: (userId: string, token: Token) => done(post(`/admin/users/${seg(userId)}/unban`, {}, token)),
    adminListReports: (all: boolean, token: Token) => get(`/admin/reports${all ? query([['all', 1]]) : ''}`, token),
    adminResolveReport: (reportId: string, token: Token) => done(post(`/admin/reports/${seg(reportId)}/resolve`, {}, token)),
    adminAuditLog: (token: Token) => get('/admin/audit', token),
    adminStats: (token: Token) => get('/admin/stats', token),
    adminSystem: (token: Token) => get('/admin/system', token),

    // Push (Android shell only)
    registerPush: (pushToken: string, token: Token) =>
      done(post('/push/register', { token: pushToken, platform: 'android-actions-v1' }, token)),
    unregisterPush: (pushToken: string, token: Token) => done(post('/push/unregister', { token: pushToken }, token)),
  });
}

export type Catalogue = ReturnType<typeof createCatalogue>;
