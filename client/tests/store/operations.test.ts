import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { DirectMessage } from '../../core/api/records';
import { createEnvelope } from '../../core/envelope/envelope';
import { isEnvelope } from '../../core/envelope/envelopeCipher';
import type { ClientStore } from '../../core/store/clientStore';
import { startStand, type Stand } from '../realtime/stand';
import { BOB, CAROL, dm, groupMessage, keyRing, ME, seal, settle, startStore, type Built, type Ring, type StoreOptions, until } from './storeFixture';

// Real connections on a shared machine: generous limits; the waits inside each test are what they check.
vi.setConfig({ testTimeout: 30_000, hookTimeout: 30_000 });

const OFFLINE = 'Нет соединения с сервером';
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

let ring: Ring;
let stand: Stand;
const stores: ClientStore[] = [];

beforeAll(async () => {
  ring = await keyRing();
  stand = await startStand();
});
afterEach(() => {
  while (stores.length) stores.pop()!.dispose();
});
afterAll(async () => {
  await stand.close();
});

async function fresh(options: StoreOptions = {}): Promise<Built> {
  stand.requests.length = 0;
  stand.received.length = 0;
  const built = await startStore(stand, ring, options);
  stores.push(built.store);
  return built;
}

/** Answers `dm_send` as the service does: the stored message, echoed to the sender's devices before the answer. */
function serviceStoresDms() {
  stand.script('dm_send', (payload, ack, socket) => {
    const p = payload as { clientId: string; recipientId: string; content: string; attachment?: { url: string; name: string; type: string } };
    const message: DirectMessage = {
      ...dm(ME, BOB, p.content),
      clientId: p.clientId,
      attachmentUrl: p.attachment?.url ?? null,
      attachmentName: p.attachment?.name ?? null,
      attachmentType: p.attachment?.type ?? null,
    };
    socket.emit('dm_message', message);
    ack?.({ ok: true, message });
  });
}

describe('sendDm', () => {
  it('seals for the peer, and the answer arriving after the echo leaves one conversation row', async () => {
    serviceStoresDms();
    const { store, sounds } = await fresh();
    const sent = await store.sendDm(BOB, '  Привет, Боб!  ');
    expect(sent.ok).toBe(true);
    if (!sent.ok) return;
    const [payload] = stand.events('dm_send') as Array<Record<string, unknown>>;
    expect(Object.keys(payload).sort()).toEqual(['clientId', 'content', 'recipientId']);
    expect(payload.recipientId).toBe(BOB.id);
    expect(payload.clientId).toMatch(/^dm:\d{13}:[0-9a-z]{8}$/);
    expect(isEnvelope(payload.content)).toBe(true);
    expect(await ring.bob.openPreview(ME.id, payload.content as string)).toBe('Привет, Боб!');
    expect(sent.value).toMatchObject({ content: 'Привет, Боб!', delivery: 'sent', clientId: payload.clientId });
    await settle();
    expect(store.conversations.value).toHaveLength(1);
    expect(store.conversations.value[0]).toMatchObject({ user: BOB, lastMessageId: sent.value.id, lastContent: 'Привет, Боб!' });
    expect(store.unreadDms.value).toEqual({});
    expect(sounds).toEqual([]);
  });

  it('carries the file key inside the envelope and passes the given client id, attachment and answered message', async () => {
    serviceStoresDms();
    const { store } = await fresh();
    const attachment = { url: '/uploads/f.bin', name: 'f.bin', type: 'application/octet-stream', size: 3 };
    const sent = await store.sendDm(BOB, 'файл', attachment, 'a2V5', 'dm:1:abcdefgh', 'm-answered');
    expect(sent.ok && sent.value.fileKey).toBe('a2V5');
    const [payload] = stand.events('dm_send') as Array<Record<string, unknown>>;
    expect(payload).toMatchObject({ clientId: 'dm:1:abcdefgh', attachment, replyToId: 'm-answered' });
    expect(await ring.bob.open(ME.id, payload.content as string)).toEqual({ text: 'файл', fileKey: 'a2V5' });
    expect(store.conversations.value[0]).toMatchObject({ lastContent: 'файл', lastAttachmentName: 'f.bin' });
  });

  const failingKey = () =>
    createEnvelope({
      hasOwnKey: async () => true,
      sharedKey: async () => {
        throw new Error('derivation or key lookup failed');
      },
    });
  // The attachment's key must never leave in plain text just because the peer has no key.
  const noSharedKey = () => createEnvelope({ hasOwnKey: async () => true, sharedKey: async () => null });
  it.each([
    ['sealing fails', failingKey, true, { ok: true }],
    ['sealing fails', failingKey, false, { ok: false, message: 'Отправка отменена' }],
    ['a file key goes along but no key is shared', noSharedKey, true, { ok: true }],
    ['a file key goes along but no key is shared', noSharedKey, false, { ok: false, message: 'Отправка отменена' }],
  ])('when %s the user is asked; consent %s', async (_case, envelope, consent, expected) => {
    serviceStoresDms();
    const built = await fresh({ envelope: envelope(), confirm: async () => consent });
    const sent = await built.store.sendDm(BOB, ' секрет ', null, 'a2V5');
    expect(built.questions).toEqual(['Не удалось зашифровать сообщение сквозным шифрованием. Отправить без E2EE?']);
    expect(sent).toMatchObject(expected);
    await built.barrier();
    // Consent sends the plain text without the file key; refusal sends nothing.
    expect(stand.events('dm_send').map((p) => (p as { content: string }).content)).toEqual(consent ? ['секрет'] : []);
  });

  it('an empty text without attachment fails before anything is sent', async () => {
    const { store, barrier } = await fresh();
    expect(await store.sendDm(BOB, '   ')).toEqual({ ok: false, message: 'Пустое сообщение' });
    expect(await store.sendGroupDm('g1', '\n')).toEqual({ ok: false, message: 'Пустое сообщение' });
    expect(await store.editDm(BOB, 'm1', ' ')).toEqual({ ok: false, message: 'Пустое сообщение' });
    expect(await store.editGroupDm('m1', '')).toEqual({ ok: false, message: 'Пустое сообщение' });
    await barrier();
    expect(stand.received.map((r) => r.name).filter((n) => n !== 'app_state' && n !== 'barrier')).toEqual([]);
  });
});

describe('acknowledged operations', () => {
  const operations: Array<[string, string, (s: ClientStore) => Promise<{ ok: boolean }>, string]> = [
    ['dm_send', 'sendDm', (s) => s.sendDm(BOB, 'текст'), 'Не удалось отправить сообщение'],
    ['dm_edit', 'editDm', (s) => s.editDm(BOB, 'm1', 'текст'), 'Не удалось изменить сообщение'],
    ['dm_delete', 'deleteDm', (s) => s.deleteDm(BOB, 'm1'), 'Не удалось удалить сообщение'],
    ['dm_reaction_toggle', 'toggleDmReaction', (s) => s.toggleDmReaction('m1', '👍'), 'Не удалось изменить реакцию'],
    ['group_dm_send', 'sendGroupDm', (s) => s.sendGroupDm('g1', 'текст'), 'Не удалось отправить сообщение'],
    ['group_dm_edit', 'editGroupDm', (s) => s.editGroupDm('m1', 'текст'), 'Не удалось изменить сообщение'],
    ['group_dm_delete', 'deleteGroupDm', (s) => s.deleteGroupDm('m1'), 'Не удалось удалить сообщение'],
    ['group_dm_reaction_toggle', 'toggleGroupDmReaction', (s) => s.toggleGroupDmReaction('m1', '👍'), 'Не удалось изменить реакцию'],
    ['group_dm_pin_toggle', 'toggleGroupDmPin', (s) => s.toggleGroupDmPin('m1', true), 'Не удалось изменить закрепление'],
    ['set_status', 'setStatus', (s) => s.setStatus('занят'), 'Не удалось обновить статус'],
  ];

  it('fail with the service’s error, else the operation’s own text', async () => {
    const { store } = await fresh();
    for (const [event, name, run, fallback] of operations) {
      for (const [answer, expected] of [
        [{ ok: false, error: 'Сообщение не найдено' }, 'Сообщение не найдено'],
        [{ ok: false }, fallback],
        [{ ok: false, error: '' }, fallback],
        // An answer that says ok but carries no message is no success either (the status line needs none).
        ...(event === 'set_status' ? [] : [[{ ok: true }, fallback] as const]),
        [null, fallback],
      ] as const) {
        stand.script(event, (_p, ack) => ack?.(answer));
        expect([name, answer, await run(store)]).toEqual([name, answer, { ok: false, message: expected }]);
      }
    }
  });

  it('group messages go plain with the given client id, and the status line is trimmed, cut to 80 and shown as online', async () => {
    stand.script('group_dm_send', (p, ack) => ack?.({ ok: true, message: { ...groupMessage('g1', ME, (p as { content: string }).content), clientId: (p as { clientId: string }).clientId } }));
    stand.script('set_status', (_p, ack) => ack?.({ ok: true }));
    const { store } = await fresh();
    const sent = await store.sendGroupDm('g1', ' всем ', null, null, 'm0');
    expect(sent).toMatchObject({ ok: true, value: { content: 'всем', delivery: 'sent' } });
    const [payload] = stand.events('group_dm_send') as Array<Record<string, unknown>>;
    expect(payload).toMatchObject({ groupId: 'g1', content: 'всем', replyToId: 'm0' });
    expect(payload.clientId).toMatch(/^groupdm:\d{13}:[0-9a-z]{8}$/);
    expect('attachment' in payload).toBe(false);

    const long = `  ${'я'.repeat(100)}  `;
    expect(await store.setStatus(long)).toEqual({ ok: true, value: undefined });
    expect(stand.events('set_status')).toEqual([{ text: 'я'.repeat(80) }]);
    expect(store.statusOf(ME.id)).toBe('я'.repeat(80));
    expect(await store.setStatus('   ')).toEqual({ ok: true, value: undefined });
    expect(store.statusOf(ME.id)).toBeNull();
  });

  it('after a service-side disconnect every acknowledged operation fails offline and emits nothing', async () => {
    const { store, channel } = await fresh();
    stand.sockets()[0].disconnect(true);
    await until(() => expect(channel().closedByService.value).toBe(true));
    expect(store.connected.value).toBe(false);
    for (const [, name, run] of operations) expect([name, await run(store)]).toEqual([name, { ok: false, message: OFFLINE }]);
    // The channel stays closed: nothing reached the service, then or later.
    await sleep(300);
    expect(stand.sockets()).toHaveLength(0);
    expect(stand.received.map((r) => r.name).filter((n) => n !== 'app_state' && n !== 'barrier')).toEqual([]);
  });
});

describe('unanswered operations', () => {
  let slow: Stand;
  beforeAll(async () => {
    slow = await startStand({ pingInterval: 600_000 });
  });
  afterAll(async () => {
    vi.useRealTimers();
    await slow.close();
  });

  it('fail with their own text once their timeout has run out, not before', async () => {
    // The channel takes its timers when it is built: fake them first, and let them run with the real clock.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'], shouldAdvanceTime: true });
    const { store } = await startStore(slow, ring);
    stores.push(store);
    const table: Array<[string, () => Promise<unknown>, number, string]> = [
      ['dm_send', () => store.sendDm(BOB, 'текст'), 15000, 'Сервер не подтвердил отправку'],
      ['dm_edit', () => store.editDm(BOB, 'm1', 'текст'), 15000, 'Сервер не подтвердил изменение'],
      ['dm_delete', () => store.deleteDm(BOB, 'm1'), 15000, 'Сервер не подтвердил удаление'],
      ['dm_reaction_toggle', () => store.toggleDmReaction('m1', '👍'), 10000, 'Сервер не подтвердил реакцию'],
      ['group_dm_send', () => store.sendGroupDm('g1', 'текст'), 15000, 'Сервер не подтвердил отправку'],
      ['group_dm_edit', () => store.editGroupDm('m1', 'текст'), 15000, 'Сервер не подтвердил изменение'],
      ['group_dm_delete', () => store.deleteGroupDm('m1'), 15000, 'Сервер не подтвердил удаление'],
      ['group_dm_reaction_toggle', () => store.toggleGroupDmReaction('m1', '👍'), 10000, 'Сервер не подтвердил реакцию'],
      ['group_dm_pin_toggle', () => store.toggleGroupDmPin('m1', true), 10000, 'Сервер не подтвердил закрепление'],
      ['set_status', () => store.setStatus('занят'), 10000, 'Сервер не подтвердил изменение статуса'],
    ];
    for (const [event, run, timeout, text] of table) {
      const seen = slow.events(event).length;
      let outcome: unknown = 'pending';
      void run().then((r) => (outcome = r));
      await until(() => expect(slow.events(event)).toHaveLength(seen + 1));
      await vi.advanceTimersByTimeAsync(timeout - 1000);
      expect([event, outcome]).toEqual([event, 'pending']);
      await vi.advanceTimersByTimeAsync(1000);
      await until(() => expect([event, outcome]).toEqual([event, { ok: false, message: text }]));
    }
    vi.useRealTimers();
  });
});

describe('typing', () => {
  it.each([
    ['two calls 1 s apart', [0, 1000], [0]],
    ['calls across peers share the interval', [0, 2499, 2500], [0, 2500]],
    ['a dropped call does not push the interval on', [0, 2000, 2600, 5100], [0, 2600, 5100]],
  ])('%s', async (_case, times, emittedAt) => {
    let clock = 1_700_000_000_000;
    const { store, barrier } = await fresh({ now: () => clock });
    const start = clock;
    const peers = [BOB.id, CAROL.id];
    const expected: unknown[] = [];
    times.forEach((t, i) => {
      clock = start + t;
      store.notifyDmTyping(peers[i % 2]);
      if (emittedAt.includes(t)) expected.push({ toUserId: peers[i % 2] });
    });
    await barrier();
    expect(stand.events('dm_typing')).toEqual(expected);
  });
});

describe('nicknames', () => {
  it('rapid edits save once after 500 ms, the stored and sent nickname cut to 32 characters; spaces remove it', async () => {
    const { store } = await fresh();
    const forty = 'НикнеймДлинойРовноСорокСимволов123456789';
    expect(forty).toHaveLength(40);
    for (let i = 1; i <= forty.length; i += 6) {
      store.setFriendNickname(BOB.id, forty.slice(0, i));
      await sleep(40);
    }
    store.setFriendNickname(BOB.id, forty);
    expect(store.nicknames.value).toEqual({ [BOB.id]: forty.slice(0, 32) });
    expect(store.nameOf(BOB)).toBe(forty.slice(0, 32));
    await sleep(300);
    expect(stand.count('POST /friends/nickname')).toBe(0);
    await until(() => expect(stand.count('POST /friends/nickname')).toBe(1));
    await sleep(600);
    const saves = () => stand.requests.filter((r) => r.path === '/friends/nickname').map((r) => r.body);
    expect(saves()).toEqual([{ userId: BOB.id, nickname: forty.slice(0, 32) }]);

    store.setFriendNickname(CAROL.id, '  Кэрол  ');
    store.setFriendNickname(BOB.id, '     ');
    expect(store.nicknames.value).toEqual({ [CAROL.id]: '  Кэрол  ' });
    expect(store.nameOf(BOB)).toBe('Боб');
    // Carol's display name is empty: the nickname, else the user name.
    expect(store.nameOf({ ...CAROL, id: undefined, userId: CAROL.id })).toBe('  Кэрол  ');
    await until(() => expect(saves()).toHaveLength(3));
    expect(saves().slice(1)).toEqual(
      expect.arrayContaining([
        { userId: BOB.id, nickname: '' },
        { userId: CAROL.id, nickname: 'Кэрол' },
      ]),
    );
  });

  it('a save still pending when the store goes away is sent at once, with the last text only', async () => {
    const { store } = await fresh();
    store.setFriendNickname(BOB.id, 'Боб');
    store.setFriendNickname(BOB.id, 'Бобби');
    store.dispose();
    await until(() => expect(stand.count('POST /friends/nickname')).toBe(1));
    expect(stand.requests.find((r) => r.path === '/friends/nickname')?.body).toEqual({ userId: BOB.id, nickname: 'Бобби' });
    await sleep(700);
    expect(stand.count('POST /friends/nickname')).toBe(1);
  });
});

describe('favourites', () => {
  afterEach(() => {
    stand.data.favorites = [];
    stand.heal('POST /favorites/a');
  });

  it.each([
    ['the service has none: the legacy list moves to the service', [], '["a","b"]', ['a', 'b'], ['a', 'b']],
    ['the service has some: the legacy list is ignored', ['x'], '["a"]', [], ['x']],
    ['an unreadable legacy key', [], '{not json', [], []],
    ['a legacy value that is not a list', [], '{"a":1}', [], []],
    ['an empty legacy list', [], '[]', [], []],
  ])('%s', async (_case, onService, legacy, added, expected) => {
    stand.data.favorites = [...onService];
    const storage = { favorites: legacy };
    const { store } = await fresh({ storage });
    await until(() => expect([...store.favorites.value].sort()).toEqual(expected));
    await settle(100);
    const posts = stand.requests.filter((r) => r.method === 'POST' && r.path.startsWith('/favorites/')).map((r) => r.path);
    expect(posts).toEqual(added.map((id) => `/favorites/${id}`));
    expect(stand.count('GET /favorites')).toBe(added.length ? 2 : 1);
    // The legacy key is read, never rewritten or removed.
    expect(storage).toEqual({ favorites: legacy });
  });

  it('a failing migration add is skipped and the rest still goes', async () => {
    stand.fail('POST /favorites/a');
    const { store } = await fresh({ storage: { favorites: '["a","b"]' } });
    await until(() => expect([...store.favorites.value]).toEqual(['b']));
  });

  it('toggling flips membership at once and tells the service', async () => {
    stand.data.favorites = ['x'];
    const { store } = await fresh();
    store.toggleFavorite('y');
    store.toggleFavorite('x');
    expect([...store.favorites.value]).toEqual(['y']);
    await until(() => expect(stand.data.favorites).toEqual(['y']));
    const before = stand.count('GET /favorites');
    stand.push('favorites_update');
    await until(() => expect(stand.count('GET /favorites')).toBe(before + 1));
  });
});

describe('lastSeenLabel', () => {
  // Noon of 10 March 2025, local time.
  const NOW = new Date(2025, 2, 10, 12, 0, 0).getTime();
  const ago = (ms: number) => new Date(NOW - ms).toISOString();
  const S = 1000;
  const M = 60 * S;
  const H = 60 * M;

  it('words the time since against the store’s now', async () => {
    const { store } = await fresh({ now: () => NOW });
    const table: Array<[string | null | undefined, string]> = [
      [null, 'не в сети'],
      [undefined, 'не в сети'],
      ['вчера вечером', 'не в сети'],
      [ago(-30 * S), 'был(а) только что'],
      [ago(0), 'был(а) только что'],
      [ago(59 * S + 999), 'был(а) только что'],
      [ago(60 * S), 'был(а) 1 мин назад'],
      [ago(59 * M + 59 * S), 'был(а) 59 мин назад'],
      [ago(H), 'был(а) 1 ч назад'],
      [ago(23 * H + 59 * M), 'был(а) 23 ч назад'],
      [ago(24 * H), 'был(а) вчера'],
      [new Date(2025, 2, 9, 0, 0, 1).toISOString(), 'был(а) вчера'],
      [new Date(2025, 2, 8, 23, 59, 59).toISOString(), 'был(а) 8 марта'],
      [new Date(2025, 0, 1, 10, 0).toISOString(), 'был(а) 1 января'],
      [new Date(2024, 11, 31, 23, 0).toISOString(), 'был(а) 31 декабря 2024 г.'],
    ];
    for (const [at, label] of table) expect([at, store.lastSeenLabel(BOB.id, at)]).toEqual([at, label]);
  });

  it('takes the later of the given time and the pushed last-seen, which only moves forward', async () => {
    const { store, barrier } = await fresh({ now: () => NOW });
    stand.push('presence_last_seen', { id: BOB.id, lastSeenAt: ago(5 * M) });
    stand.push('presence_last_seen', { id: BOB.id, lastSeenAt: ago(3 * H) });
    await barrier();
    expect(store.lastSeenLabel(BOB.id, ago(2 * H))).toBe('был(а) 5 мин назад');
    expect(store.lastSeenLabel(BOB.id, ago(30 * S))).toBe('был(а) только что');
    expect(store.lastSeenLabel(BOB.id, 'мусор')).toBe('был(а) 5 мин назад');
    expect(store.lastSeenLabel(CAROL.id, null)).toBe('не в сети');
  });
});

describe('lifetime', () => {
  it('a store that is gone ignores events and reads nothing more', async () => {
    const { store, channel } = await fresh();
    const ch = channel();
    store.dispose();
    expect(ch.connected.value).toBe(false);
    stand.data.conversations = [];
    const requests = stand.requests.length;
    stand.push('dm_message', dm(BOB, ME, await seal(ring.bob, ME.id, 'поздно')));
    stand.push('group_dm_update', { groupId: 'g1' });
    await settle(200);
    expect(store.conversations.value).toEqual([]);
    expect(stand.requests.length).toBe(requests);
  });
});

describe('reads, friends and announcements', () => {
  afterEach(() => {
    Object.assign(stand.data, { unread: {}, groups: [], announcements: [], seenAt: null });
    stand.answer('POST /friends/requests', 200);
    stand.answer('POST /announcements/seen', 200);
  });

  it('marking read clears the count at once and tells the service without waiting', async () => {
    stand.data.unread = { [BOB.id]: 2, [CAROL.id]: 1 };
    stand.data.groups = [{ id: 'g1', name: 'Г', ownerId: BOB.id, members: [], unreadCount: 3 }];
    const { store } = await fresh();
    expect(store.unreadGroupDms.value).toEqual({ g1: 3 });
    store.markDmRead(BOB.id);
    store.markGroupDmRead('g1');
    expect(store.unreadDms.value).toEqual({ [CAROL.id]: 1 });
    expect(store.unreadGroupDms.value).toEqual({});
    expect(store.groupDms.value[0].unreadCount).toBe(0);
    await until(() => expect(stand.count('POST /group-dms/g1/read')).toBe(1));
    expect(stand.requests.find((r) => r.path === '/read')?.body).toEqual({ kind: 'dm', refId: BOB.id });
  });

  it.each([
    ['  bob  ', 200, { status: 'accepted' }, { ok: true, message: 'Теперь вы друзья с bob ✓' }],
    ['bob', 200, { status: 'pending' }, { ok: true, message: 'Заявка отправлена: bob ✓' }],
    ['nobody', 404, { error: 'Пользователь не найден' }, { ok: false, message: 'Пользователь не найден' }],
  ])('addFriend(%j) answered %i', async (name, status, body, expected) => {
    stand.answer('POST /friends/requests', status, body);
    const { store } = await fresh();
    const friendsBefore = stand.count('GET /friends');
    expect(await store.addFriend(name)).toEqual(expected);
    expect(stand.requests.filter((r) => r.path === '/friends/requests' && r.method === 'POST').map((r) => r.body)).toEqual([
      { username: name.trim() },
    ]);
    if (expected.ok) await until(() => expect(stand.count('GET /friends')).toBe(friendsBefore + 1));
  });

  it('addFriend with an empty name fails quietly without a request', async () => {
    const { store } = await fresh();
    expect(await store.addFriend('   ')).toEqual({ ok: false, message: '' });
    expect(stand.count('POST /friends/requests')).toBe(0);
  });

  it('marking announcements seen asks the service only when something is unseen', async () => {
    stand.data.announcements = [{ id: 'a1', title: 'Т', body: 'Б', createdAt: '2025-03-01T10:00:00.000Z', createdBy: 'admin' }];
    stand.data.seenAt = '2025-03-01T10:00:00.000Z';
    const { store } = await fresh();
    await store.markAnnouncementsSeen();
    expect(stand.count('POST /announcements/seen')).toBe(0);

    stand.data.seenAt = '2025-02-01T00:00:00.000Z';
    const second = await fresh();
    expect(second.store.unseenAnnouncementCount.value).toBe(1);
    stand.answer('POST /announcements/seen', 200, { seenAt: '2025-03-02T00:00:00.000Z' });
    await second.store.markAnnouncementsSeen();
    expect(stand.count('POST /announcements/seen')).toBe(1);
    expect(second.store.unseenAnnouncementCount.value).toBe(0);
  });
});
