import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Announcement, Community, GroupConversation, User } from '../../core/api/records';
import { startStand, type Stand } from '../realtime/stand';
import { BOB, buildStore, CAROL, dm, groupMessage, keyRing, ME, seal, settle, startStore, type Built, type Ring, until } from './storeFixture';

// Real connections on a shared machine: generous limits; the waits inside each test are what they check.
vi.setConfig({ testTimeout: 30_000, hookTimeout: 30_000 });

let ring: Ring;
let stand: Stand;
let built: Built;

const DAVE: User = { id: 'u-dave', username: 'dave' };

function group(id: string, extra: Partial<GroupConversation> = {}): GroupConversation {
  return { id, name: `Группа ${id}`, ownerId: BOB.id, members: [ME, BOB, CAROL], unreadCount: 0, ...extra };
}
function community(id: string): Community {
  return { id, name: `Сообщество ${id}`, ownerId: BOB.id };
}
function announcement(n: number): Announcement {
  return { id: `a${n}`, title: `Новость ${n}`, body: 'текст', createdAt: new Date(Date.UTC(2025, 0, 1, 0, n)).toISOString(), createdBy: 'admin' };
}

beforeAll(async () => {
  ring = await keyRing();
  stand = await startStand();
});
afterAll(async () => {
  await stand.close();
});

/** A fresh store per test, on the same service, with what the service holds now. */
async function fresh(): Promise<Built> {
  built?.store.dispose();
  stand.requests.length = 0;
  stand.received.length = 0;
  built = await startStore(stand, ring);
  return built;
}

afterAll(() => built?.store.dispose());

describe('dm_message', () => {
  beforeEach(() => {
    Object.assign(stand.data, { conversations: [], unread: {}, groups: [], servers: [], announcements: [] });
  });

  it.each([
    // case, active conversation, window visible, unread after, sound
    ['another conversation is open, window visible', CAROL.id, true, 1, ['dm']],
    ['no conversation is open, window hidden', null, false, 1, ['dm']],
    ['its conversation is open, window visible', BOB.id, true, 0, []],
    ['its conversation is open, window hidden', BOB.id, false, 0, ['dm']],
  ])('from the peer while %s', async (_case, active, visible, unread, sounds) => {
    const { store, sounds: played, visibility } = await fresh();
    store.setActiveDm(active);
    visibility.visible = visible;
    const message = dm(BOB, ME, await seal(ring.bob, ME.id, 'Привет, это Боб'), {
      attachmentUrl: '/uploads/a.png',
      attachmentName: 'a.png',
      attachmentType: 'image/png',
    });
    stand.push('dm_message', message);
    await until(() => expect(store.conversations.value).toHaveLength(1));
    expect(store.conversations.value[0]).toEqual({
      user: BOB,
      lastMessageId: message.id,
      lastContent: 'Привет, это Боб',
      lastAt: message.createdAt,
      lastAttachmentUrl: '/uploads/a.png',
      lastAttachmentName: 'a.png',
      lastAttachmentType: 'image/png',
    });
    expect(store.unreadDms.value[BOB.id] ?? 0).toBe(unread);
    expect(played).toEqual(sounds);
  });

  it('sent by this user from another device puts the recipient on top without unread or sound', async () => {
    const { store, sounds } = await fresh();
    stand.push('dm_message', dm(CAROL, ME, await seal(ring.carol, ME.id, 'от Кэрол')));
    await until(() => expect(store.conversations.value).toHaveLength(1));
    sounds.length = 0;
    const mine = dm(ME, BOB, await seal(ring.me, BOB.id, 'моё с телефона'));
    stand.push('dm_message', mine);
    await until(() => expect(store.conversations.value.map((c) => c.user.id)).toEqual([BOB.id, CAROL.id]));
    expect(store.conversations.value[0].lastContent).toBe('моё с телефона');
    expect(store.unreadDms.value).toEqual({ [CAROL.id]: 1 });
    expect(sounds).toEqual([]);
  });

  it('a burst from two peers keeps one row per peer, newest on top, and counts every message', async () => {
    const { store } = await fresh();
    const burst = [
      dm(BOB, ME, await seal(ring.bob, ME.id, 'б1')),
      dm(CAROL, ME, await seal(ring.carol, ME.id, 'к1')),
      dm(BOB, ME, await seal(ring.bob, ME.id, 'б2')),
      dm(BOB, ME, 'б3 без шифрования'),
    ];
    for (const m of burst) stand.push('dm_message', m);
    await until(() => expect(store.unreadDms.value).toEqual({ [BOB.id]: 3, [CAROL.id]: 1 }));
    expect(store.conversations.value).toHaveLength(2);
    const bobRow = store.conversations.value.find((c) => c.user.id === BOB.id)!;
    expect(bobRow.lastContent).toBe('б3 без шифрования');
  });
});

describe('screen subscriptions', () => {
  it('a screen that subscribes before a rebuilt store starts hears the peer, and counts as on screen', async () => {
    Object.assign(stand.data, { conversations: [], unread: {} });
    built?.store.dispose();
    // The open conversation's effects run before the shell's, so it meets the new store before its start.
    built = buildStore(stand, ring);
    const { store } = built;
    const heard: string[] = [];
    const off = store.subscribe('dm_message', (p) => heard.push((p as { id: string }).id));
    store.setActiveDm(BOB.id);
    const listsBefore = stand.count('GET /dm');
    store.start();
    await until(() => expect(store.connected.value).toBe(true));
    // The first connect's refetch asks for the conversations last: its answer (the stand keeps no pushed message)
    // is in before the message below.
    await until(() => expect(stand.count('GET /dm')).toBe(listsBefore + 2));
    await built.barrier();
    await settle();

    const first = dm(BOB, ME, await seal(ring.bob, ME.id, 'после смены пароля'));
    stand.push('dm_message', first);
    await until(() => expect(store.conversations.value[0]?.lastContent).toBe('после смены пароля'));
    expect(heard).toEqual([first.id]);
    expect(store.unreadDms.value).toEqual({});
    expect(built.sounds).toEqual([]);

    off();
    stand.push('dm_message', dm(BOB, ME, 'уже не слушают'));
    await built.barrier();
    expect(heard).toEqual([first.id]);
  });
});

describe('dm_message_updated and dm_conversation_deleted', () => {
  it('update the row whose last message changed, and remove a deleted conversation with its count', async () => {
    const last = 'm-last';
    stand.data.conversations = [
      { user: BOB, lastMessageId: last, lastContent: await seal(ring.bob, ME.id, 'старый'), lastAt: '2025-01-01T00:00:00.000Z' },
      { user: CAROL, lastMessageId: 'm-carol', lastContent: 'привет', lastAt: '2025-01-01T00:00:00.000Z' },
    ];
    stand.data.unread = { [BOB.id]: 2, [CAROL.id]: 1 };
    const { store, barrier } = await fresh();
    expect(store.conversations.value[0].lastContent).toBe('старый');

    stand.push('dm_message_updated', { ...dm(BOB, ME, await seal(ring.bob, ME.id, 'не про последнее')), id: 'm-older' });
    stand.push('dm_message_updated', { ...dm(BOB, ME, await seal(ring.bob, ME.id, 'исправлено')), id: last, editedAt: new Date().toISOString() });
    await until(() => expect(store.conversations.value[0].lastContent).toBe('исправлено'));
    stand.push('dm_message_updated', { ...dm(BOB, ME, 'ignored'), id: last, deletedAt: new Date().toISOString() });
    await until(() => expect(store.conversations.value[0].lastContent).toBe('Сообщение удалено'));
    expect(store.conversations.value[1].lastContent).toBe('привет');

    stand.push('dm_conversation_deleted', { userId: BOB.id });
    await barrier();
    expect(store.conversations.value.map((c) => c.user.id)).toEqual([CAROL.id]);
    expect(store.unreadDms.value).toEqual({ [CAROL.id]: 1 });
  });
});

describe('group_dm_message', () => {
  beforeEach(() => {
    stand.data.conversations = [];
    stand.data.unread = {};
  });

  it.each([
    ['from someone else, another group open', 'g-other', BOB, true, 1, ['default']],
    ['from someone else, its group open', 'g1', BOB, true, 0, []],
    ['from someone else, its group open in a hidden window', 'g1', BOB, false, 0, ['default']],
    ['from this user, window hidden', null, ME, false, 0, []],
  ])('to a known group %s', async (_case, active, sender, visible, unread, sounds) => {
    stand.data.groups = [group('g2', { unreadCount: 2 }), group('g1')];
    const { store, sounds: played, visibility } = await fresh();
    visibility.visible = visible;
    expect(store.unreadGroupDms.value).toEqual({ g2: 2 });
    store.setActiveGroupDm(active);
    const before = stand.count('GET /group-dms');
    const m = groupMessage('g1', sender, 'всем привет');
    stand.push('group_dm_message', m);
    await until(() => expect(store.groupDms.value[0].id).toBe('g1'));
    expect(store.groupDms.value[0]).toMatchObject({ lastMessage: m, updatedAt: m.createdAt, unreadCount: unread });
    expect(store.unreadGroupDms.value).toEqual(unread ? { g2: 2, g1: unread } : { g2: 2 });
    expect(played).toEqual(sounds);
    expect(stand.count('GET /group-dms')).toBe(before);
  });

  it('to a group the store does not know makes it refetch the groups', async () => {
    stand.data.groups = [group('g1')];
    const { store } = await fresh();
    stand.data.groups = [group('g-new', { unreadCount: 1 }), group('g1')];
    const before = stand.count('GET /group-dms');
    stand.push('group_dm_message', groupMessage('g-new', BOB, 'вас добавили'));
    await until(() => expect(store.groupDms.value.map((g) => g.id)).toEqual(['g-new', 'g1']));
    expect(stand.count('GET /group-dms')).toBe(before + 1);
    expect(store.unreadGroupDms.value).toEqual({ 'g-new': 1 });
  });

  it('an edit replaces the last message only when it is that message; group_dm_update refetches', async () => {
    const last = groupMessage('g1', BOB, 'было');
    stand.data.groups = [group('g1', { lastMessage: last })];
    const { store, barrier } = await fresh();
    stand.push('group_dm_message_updated', { ...groupMessage('g1', BOB, 'другое'), id: 'not-last' });
    stand.push('group_dm_message_updated', { ...last, content: 'стало' });
    await barrier();
    expect(store.groupDms.value[0].lastMessage?.content).toBe('стало');
    const before = stand.count('GET /group-dms');
    stand.push('group_dm_update', { groupId: 'g1' });
    await until(() => expect(stand.count('GET /group-dms')).toBe(before + 1));
  });
});

describe('discussions, communities, announcements', () => {
  beforeEach(() => {
    Object.assign(stand.data, { groups: [], conversations: [], unread: {} });
  });

  it('discussion_activity counts others’ posts outside the open discussion; own posts change nothing', async () => {
    const { store, sounds, barrier } = await fresh();
    store.setActiveDiscussion('d-open');
    stand.push('discussion_activity', { discussionId: 'd1', serverId: 's1', title: 'Планы', authorId: ME.id });
    stand.push('discussion_activity', { discussionId: 'd-open', serverId: 's1', title: 'Открытое', authorId: BOB.id });
    await barrier();
    expect(store.unreadDiscussions.value).toEqual({});
    expect(sounds).toEqual([]);

    stand.push('discussion_activity', { discussionId: 'd1', serverId: 's1', title: 'Планы', authorId: BOB.id });
    stand.push('discussion_activity', { discussionId: 'd1', serverId: 's1', authorId: CAROL.id });
    stand.push('discussion_activity', { discussionId: 'd2', serverId: 's2', authorId: CAROL.id });
    await barrier();
    expect(store.unreadDiscussions.value).toEqual({
      d1: { serverId: 's1', title: 'Планы', count: 2 },
      d2: { serverId: 's2', title: 'Обсуждение', count: 1 },
    });
    expect(sounds).toEqual(['default', 'default', 'default']);
    store.markDiscussionRead('d1');
    expect(Object.keys(store.unreadDiscussions.value)).toEqual(['d2']);
  });

  it.each(['server_kicked', 'server_access_revoked'])(
    '%s removes the community and its unread discussions at once, then refetches',
    async (event) => {
      stand.data.servers = [community('s1'), community('s2')];
      const { store, barrier } = await fresh();
      stand.push('discussion_activity', { discussionId: 'd1', serverId: 's1', title: 'A', authorId: BOB.id });
      stand.push('discussion_activity', { discussionId: 'd2', serverId: 's1', title: 'B', authorId: BOB.id });
      stand.push('discussion_activity', { discussionId: 'd3', serverId: 's2', title: 'C', authorId: BOB.id });
      await barrier();
      // The refetch fails here, so what remains is the event's own doing.
      stand.fail('GET /servers');
      const before = stand.count('GET /servers');
      stand.push(event, { serverId: 's1' });
      await barrier();
      expect(store.servers.value.map((s) => s.id)).toEqual(['s2']);
      expect(Object.keys(store.unreadDiscussions.value)).toEqual(['d3']);
      await until(() => expect(stand.count('GET /servers')).toBe(before + 1));
      await settle();
      expect(store.servers.value.map((s) => s.id)).toEqual(['s2']);
      stand.heal('GET /servers');
    },
  );

  it('the community list counts as settled once its first load has ended, even a failed one', async () => {
    stand.fail('GET /servers');
    const { store } = await fresh();
    await until(() => expect(store.serversSettled.value).toBe(true));
    expect(store.servers.value).toEqual([]);
    stand.heal('GET /servers');
  });

  it('server_updated merges the changed fields into that community only', async () => {
    stand.data.servers = [community('s1'), community('s2')];
    const { store, barrier } = await fresh();
    stand.push('server_updated', { serverId: 's1', name: 'Новое имя', avatarUrl: '/uploads/s1.png' });
    await barrier();
    expect(store.servers.value[0]).toMatchObject({ id: 's1', name: 'Новое имя', avatarUrl: '/uploads/s1.png', ownerId: BOB.id });
    expect(store.servers.value[1]).toEqual(community('s2'));
  });

  it('the 21st announcement drops the oldest and counts as unseen', async () => {
    const twenty = Array.from({ length: 20 }, (_, i) => announcement(20 - i));
    stand.data.announcements = twenty;
    stand.data.seenAt = announcement(20).createdAt;
    const { store, sounds, barrier } = await fresh();
    expect(store.announcements.value).toHaveLength(20);
    expect(store.unseenAnnouncementCount.value).toBe(0);
    const newest = announcement(21);
    stand.push('announcement_new', newest);
    await barrier();
    expect(store.announcements.value.map((a) => a.id)).toEqual(['a21', ...twenty.slice(0, 19).map((a) => a.id)]);
    expect(store.unseenAnnouncementCount.value).toBe(1);
    expect(sounds).toEqual(['default']);
    stand.data.seenAt = null;
  });
});

describe('presence', () => {
  it('statusOf lays friends, then conversation peers, then the online list over each other', async () => {
    const ERIN: User = { id: 'u-erin', username: 'erin' };
    const FRANK: User = { id: 'u-frank', username: 'frank' };
    stand.data.friends = [
      { ...BOB, statusText: 'друг: Боб' },
      { ...CAROL, statusText: 'друг: Кэрол' },
      { ...DAVE, statusText: 'друг: Дейв' },
      { ...ERIN, statusText: '' },
    ];
    stand.data.conversations = [
      { user: { ...DAVE, statusText: 'беседа: Дейв' } },
      { user: { ...ERIN, statusText: 'беседа: Эрин' } },
    ];
    const { store, barrier } = await fresh();
    stand.push('presence', [
      { id: BOB.id, statusText: 'в сети: Боб' },
      { id: CAROL.id, statusText: null },
      { id: FRANK.id, statusText: 'в сети: Фрэнк' },
    ]);
    await barrier();
    const table: Array<[string, string | null]> = [
      [BOB.id, 'в сети: Боб'],
      [CAROL.id, null],
      [DAVE.id, 'беседа: Дейв'],
      [ERIN.id, 'беседа: Эрин'],
      [FRANK.id, 'в сети: Фрэнк'],
      ['u-nobody', null],
    ];
    for (const [id, status] of table) expect([id, store.statusOf(id)]).toEqual([id, status]);
    expect([...store.onlineIds.value].sort()).toEqual([BOB.id, CAROL.id, FRANK.id].sort());
    stand.data.friends = [];
    stand.data.conversations = [];
  });

  it('a repeated broadcast changes nothing; a changed status changes that person only', async () => {
    stand.data.friends = [BOB, CAROL];
    stand.data.conversations = [{ user: BOB }, { user: CAROL }];
    const { store, barrier } = await fresh();
    const broadcast = (bob: string | null) => stand.push('presence', [{ id: BOB.id, statusText: bob }, { id: CAROL.id, statusText: 'тут' }]);
    broadcast('занят');
    await barrier();
    const before = { friends: store.friends.value, conversations: store.conversations.value, online: store.online.value };
    broadcast('занят');
    await barrier();
    expect({ friends: store.friends.value, conversations: store.conversations.value, online: store.online.value }).toStrictEqual(before);
    expect(store.friends.value).toBe(before.friends);
    expect(store.conversations.value).toBe(before.conversations);
    expect(store.online.value).toBe(before.online);
    broadcast('свободен');
    await barrier();
    expect(store.statusOf(BOB.id)).toBe('свободен');
    expect(store.friends.value[1]).toBe(before.friends[1]);
    expect(store.conversations.value[1]).toBe(before.conversations[1]);
    expect(store.friends.value[0]).not.toBe(before.friends[0]);
    stand.data.friends = [];
    stand.data.conversations = [];
  });

  it('voice_state replaces the occupancy whole', async () => {
    const { store, barrier } = await fresh();
    stand.push('voice_state', { 'ch-1': [{ userId: BOB.id }], 'dmcall:c1': [{ userId: CAROL.id, muted: true }] });
    await barrier();
    expect([store.voiceChannelOf(BOB.id), store.voiceChannelOf(CAROL.id), store.voiceChannelOf(ME.id)]).toEqual(['ch-1', 'dmcall:c1', null]);
    stand.push('voice_state', {});
    await barrier();
    expect(store.voiceChannelOf(BOB.id)).toBeNull();
  });
});

describe('malformed events', () => {
  it('are ignored without touching any list or playing a sound', async () => {
    stand.data.conversations = [{ user: BOB, lastMessageId: 'm1', lastContent: 'привет', lastAt: '2025-01-01T00:00:00.000Z' }];
    stand.data.unread = { [BOB.id]: 1 };
    stand.data.groups = [group('g1', { lastMessage: groupMessage('g1', BOB, 'x') })];
    stand.data.servers = [community('s1')];
    stand.data.announcements = [announcement(1)];
    const { store, sounds, barrier } = await fresh();
    stand.push('discussion_activity', { discussionId: 'd1', serverId: 's1', title: 'A', authorId: BOB.id });
    stand.push('presence_last_seen', { id: BOB.id, lastSeenAt: '2025-01-01T00:00:00.000Z' });
    stand.push('presence', [{ id: BOB.id, statusText: 'тут' }]);
    await barrier();
    sounds.length = 0;
    const snapshot = () => ({
      conversations: store.conversations.value,
      unread: store.unreadDms.value,
      groups: store.groupDms.value,
      unreadGroups: store.unreadGroupDms.value,
      discussions: store.unreadDiscussions.value,
      servers: store.servers.value,
      announcements: store.announcements.value,
      lastSeen: store.lastSeen.value,
      online: store.online.value,
    });
    const before = JSON.parse(JSON.stringify(snapshot()));
    const valid = dm(CAROL, ME, 'привет');
    const cases: Array<[string, unknown]> = [
      ['dm_message', 'просто текст'],
      ['dm_message', { ...valid, id: undefined }],
      ['dm_message', { ...valid, id: 42 }],
      ['dm_message', { ...valid, content: 17 }],
      ['dm_message', { ...valid, sender: undefined }],
      ['dm_message', { ...valid, sender: { id: 5 } }],
      ['dm_message', [valid]],
      ['dm_message_updated', { ...valid, id: undefined }],
      ['dm_message_updated', { id: 'm1', content: 'x', senderId: null, recipientId: ME.id }],
      ['dm_conversation_deleted', {}],
      ['dm_conversation_deleted', { userId: 7 }],
      ['group_dm_message', { ...groupMessage('g1', BOB, 'x'), groupId: undefined }],
      ['group_dm_message', { ...groupMessage('g1', BOB, 'x'), groupId: 1 }],
      ['group_dm_message', null],
      ['group_dm_message_updated', { id: 'x' }],
      ['discussion_activity', { serverId: 's1', title: 'без id', authorId: BOB.id }],
      ['discussion_activity', { discussionId: ['d1'], serverId: 's1', authorId: BOB.id }],
      ['server_kicked', {}],
      ['server_kicked', { serverId: 1 }],
      ['server_access_revoked', 's1'],
      ['server_updated', { name: 'без id' }],
      ['announcement_new', { title: 'без id' }],
      ['announcement_new', 'a2'],
      ['presence_last_seen', { id: BOB.id }],
      ['presence_last_seen', { lastSeenAt: '2025-02-01T00:00:00.000Z' }],
      ['presence_last_seen', { id: BOB.id, lastSeenAt: 1735689600000 }],
      ['presence', { id: BOB.id }],
    ];
    for (const [name, payload] of cases) stand.push(name, payload);
    await barrier();
    await settle();
    expect(snapshot()).toEqual(before);
    expect(sounds).toEqual([]);
  });
});
