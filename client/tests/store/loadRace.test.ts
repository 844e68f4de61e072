import { afterAll, beforeAll, expect, it, vi } from 'vitest';
import type { Catalogue } from '../../core/api/catalogue';
import { startStand, type Stand } from '../realtime/stand';
import type { User } from '../../core/api/records';
import type { Envelope } from '../../core/envelope/envelope';
import type { StartupLoads } from '../../core/store/startupLoads';
import { holdIdleWork } from '../../core/platform/idle';
import { BOB, buildStore, CAROL, dm, keyRing, ME, seal, settle, startStore, until, type Ring } from './storeFixture';

const DAVE: User = { id: 'u-dave', username: 'dave' };

vi.setConfig({ testTimeout: 30_000, hookTimeout: 30_000 });

let ring: Ring;
let stand: Stand;

beforeAll(async () => {
  ring = await keyRing();
  stand = await startStand();
});
afterAll(() => stand.close());

it('a list answer computed before a message arrived does not undo the message', async () => {
  Object.assign(stand.data, { conversations: [], unread: {} });
  let hold = false;
  const released: Array<() => void> = [];
  const held = <T>(answer: Promise<T>): Promise<T> =>
    hold ? answer.then((value) => new Promise<T>((resolve) => released.push(() => resolve(value)))) : answer;
  const { store } = await startStore(stand, ring, {
    wrapApi: (api): Catalogue => ({
      ...api,
      getUnread: (token) => held(api.getUnread(token)),
      listConversations: (token) => held(api.listConversations(token)),
    }),
  });

  // The refetch leaves with the service's picture from before the message, and comes back after it.
  hold = true;
  void store.loadUnread();
  void store.loadConversations();
  await until(() => expect(released).toHaveLength(2));
  stand.push('dm_message', dm(BOB, ME, await seal(ring.bob, ME.id, 'Успел раньше ответа')));
  await until(() => expect(store.unreadDms.value[BOB.id]).toBe(1));
  released.forEach((release) => release());
  await settle();

  expect(store.unreadDms.value).toEqual({ [BOB.id]: 1 });
  expect(store.conversations.value.map((c) => c.lastContent)).toEqual(['Успел раньше ответа']);
  store.dispose();
});

it('a message still opening when a count that already holds it arrives is counted once, whichever came first', async () => {
  for (const countAsked of ['before the message', 'after the message'] as const) {
    Object.assign(stand.data, { conversations: [], unread: {} });
    // Opening waits until the test lets it go, as a first look-up of the sender's key would.
    const gates: Array<() => void> = [];
    const envelope: Envelope = {
      ...ring.me,
      openPreview: async (peer, content) => {
        await new Promise<void>((go) => gates.push(go));
        return ring.me.openPreview(peer, content);
      },
    };
    let hold = false;
    const released: Array<() => void> = [];
    const { store, barrier } = await startStore(stand, ring, {
      envelope,
      wrapApi: (api): Catalogue => ({
        ...api,
        getUnread: (token) => (hold ? api.getUnread(token).then((v) => new Promise((go) => released.push(() => go(v)))) : api.getUnread(token)),
      }),
    });
    await barrier();
    const message = dm(BOB, ME, await seal(ring.bob, ME.id, 'Один раз'));
    // The service has stored the message before it sends the event, so every count asked from now on holds it.
    Object.assign(stand.data, { unread: { [BOB.id]: 1 } });
    if (countAsked === 'before the message') {
      hold = true;
      void store.loadUnread();
      await until(() => expect(released).toHaveLength(1));
      stand.push('dm_message', message);
      await until(() => expect(gates).toHaveLength(1));
    } else {
      stand.push('dm_message', message);
      await until(() => expect(gates).toHaveLength(1));
      hold = true;
      void store.loadUnread();
      await until(() => expect(released).toHaveLength(1));
    }
    // The count comes back while the message is still opening, then the message opens.
    released.forEach((release) => release());
    await settle();
    gates.forEach((go) => go());
    await until(() => expect(store.conversations.value.map((c) => c.lastContent)).toEqual(['Один раз']));
    await settle();
    expect(store.unreadDms.value, countAsked).toEqual({ [BOB.id]: 1 });
    store.dispose();
  }
});

it('a conversation deleted while the list answer is on its way stays deleted, with its count', async () => {
  Object.assign(stand.data, {
    conversations: [{ user: BOB, lastMessageId: 'm-1', lastContent: 'привет', lastAt: '2025-01-01T00:00:00.000Z' }],
    unread: { [BOB.id]: 2 },
  });
  let hold = false;
  const released: Array<() => void> = [];
  const held = <T>(answer: Promise<T>): Promise<T> =>
    hold ? answer.then((value) => new Promise<T>((resolve) => released.push(() => resolve(value)))) : answer;
  const { store, barrier } = await startStore(stand, ring, {
    wrapApi: (api): Catalogue => ({
      ...api,
      getUnread: (token) => held(api.getUnread(token)),
      listConversations: (token) => held(api.listConversations(token)),
    }),
  });
  expect(store.conversations.value).toHaveLength(1);

  hold = true;
  void store.loadUnread();
  void store.loadConversations();
  await until(() => expect(released).toHaveLength(2));
  stand.push('dm_conversation_deleted', { userId: BOB.id });
  await barrier();
  released.forEach((release) => release());
  await settle();

  expect(store.conversations.value).toEqual([]);
  expect(store.unreadDms.value).toEqual({});
  store.dispose();
});

it('the list shows at once with sealed previews empty; they fill in as envelopes open, never over a newer message', async () => {
  const sealedForBob = await seal(ring.bob, ME.id, 'Запечатано');
  const sealedForCarol = await seal(ring.carol, ME.id, 'От Кэрол');
  Object.assign(stand.data, {
    conversations: [
      { user: BOB, lastMessageId: 'm-bob', lastContent: sealedForBob, lastAt: '2025-01-02T00:00:00.000Z' },
      { user: CAROL, lastMessageId: 'm-carol', lastContent: sealedForCarol, lastAt: '2025-01-01T00:00:00.000Z' },
      { user: DAVE, lastMessageId: 'm-dave', lastContent: 'открытым текстом', lastAt: '2024-12-31T00:00:00.000Z' },
    ],
    unread: { [BOB.id]: 1 },
  });
  // Opening waits until the test lets it go, as a slow key lookup would.
  const gates: Array<() => void> = [];
  let holding = true;
  const envelope: Envelope = {
    ...ring.me,
    openPreview: async (peer, content) => {
      if (holding) await new Promise<void>((go) => gates.push(go));
      return ring.me.openPreview(peer, content);
    },
  };
  stand.requests.length = 0;
  const built = buildStore(stand, ring, { envelope });
  built.store.start();
  await until(() => expect(built.store.conversations.value.map((c) => c.lastContent)).toEqual(['', '', 'открытым текстом']));
  expect(built.store.unreadDms.value).toEqual({ [BOB.id]: 1 });
  // The start-up load is waiting for its envelopes; the first connect's refetch waits until they are open.
  await until(() => expect(gates).toHaveLength(2));
  await built.barrier();
  expect(stand.count('GET /dm')).toBe(1);

  // Bob writes again before his old preview opens: the newer message stays.
  holding = false;
  const newer = dm(BOB, ME, await seal(ring.bob, ME.id, 'Новее'));
  // The service keeps it, so a later refetch lists it too.
  const [, carolRow, daveRow] = stand.data.conversations as unknown[];
  Object.assign(stand.data, {
    conversations: [{ user: BOB, lastMessageId: newer.id, lastContent: newer.content, lastAt: newer.createdAt }, carolRow, daveRow],
  });
  stand.push('dm_message', newer);
  await until(() => expect(built.store.conversations.value[0].lastContent).toBe('Новее'));
  gates.forEach((go) => go());
  await until(() => expect(built.store.conversations.value.map((c) => c.lastContent)).toEqual(['Новее', 'От Кэрол', 'открытым текстом']));
  // Only then the first connect's refetch, which changes nothing here.
  await until(() => expect(stand.count('GET /dm')).toBe(2));
  await settle();
  expect(built.store.conversations.value.map((c) => c.lastContent)).toEqual(['Новее', 'От Кэрол', 'открытым текстом']);

  // A refetch shows the envelopes it already opened at once, without opening them again.
  holding = true;
  gates.length = 0;
  await built.store.loadConversations();
  expect(built.store.conversations.value.map((c) => c.lastContent)).toEqual(['Новее', 'От Кэрол', 'открытым текстом']);
  expect(gates).toEqual([]);
  built.store.dispose();
});

it("the first connect's refetch asks for one list at a time, and none while a screen is being built", async () => {
  Object.assign(stand.data, { conversations: [], unread: {}, groups: [] });
  // Every request made while `gated` waits until the test lets it go, so the ones in flight can be counted.
  let gated = false;
  const inFlight: Array<() => void> = [];
  const wrapApi = (api: Catalogue): Catalogue =>
    new Proxy(api, {
      get(target, name, receiver) {
        const value = Reflect.get(target, name, receiver) as unknown;
        if (typeof value !== 'function') return value;
        return async (...args: unknown[]) => {
          if (gated) await new Promise<void>((go) => inFlight.push(go));
          return (value as (...a: unknown[]) => unknown).apply(target, args);
        };
      },
    });
  // A screen being built from the start: the refetch cannot begin before the test ends the hold.
  let screen = holdIdleWork();
  stand.requests.length = 0;
  const built = buildStore(stand, ring, { wrapApi });
  built.store.start();
  await until(() => expect(built.store.connected.value).toBe(true));
  await until(() => expect(stand.count('GET /unread')).toBe(1));
  await built.barrier();
  await settle();
  expect(stand.count('GET /dm')).toBe(1);

  gated = true;
  screen();
  const asked: number[] = [];
  for (let list = 0; list < 7; list++) {
    await until(() => expect(inFlight).toHaveLength(1));
    await settle(80);
    asked.push(inFlight.length);
    // A screen opened while a list is on its way keeps the next one back until the screen is built.
    if (list === 2) {
      screen = holdIdleWork();
      inFlight.shift()!();
      await settle(120);
      expect(inFlight).toHaveLength(0);
      screen();
    } else {
      inFlight.shift()!();
    }
  }
  expect(asked).toEqual([1, 1, 1, 1, 1, 1, 1]);
  await settle();
  expect(inFlight).toHaveLength(0);
  gated = false;
  await until(() => expect(stand.count('GET /dm')).toBe(2));
  expect(stand.count('GET /unread')).toBe(2);
  built.store.dispose();
});

it('first loads already under way are used once; a failed one is asked again, and later loads always ask', async () => {
  Object.assign(stand.data, { conversations: [], unread: {}, groups: [] });
  stand.requests.length = 0;
  const prefetched: StartupLoads = {
    listConversations: Promise.resolve([{ user: CAROL, lastMessageId: 'm-1', lastContent: 'уже пришло', lastAt: '2025-01-01T00:00:00.000Z' }]),
    listGroupDms: Promise.reject(new Error('Нет соединения с сервером')),
  };
  const built = buildStore(stand, ring, { prefetched });
  built.store.start();
  await until(() => expect(built.store.connected.value).toBe(true));
  await until(() => expect(stand.count('GET /group-dms')).toBe(2));
  await until(() => expect(stand.count('GET /dm')).toBe(1));
  await built.barrier();
  await settle();
  // The conversations were asked for only by the first connect's refetch; the groups also at start, after the failure.
  expect(stand.count('GET /dm')).toBe(1);
  expect(stand.count('GET /group-dms')).toBe(2);
  expect(built.store.conversations.value).toEqual([]);

  built.store.reload();
  await until(() => expect(stand.count('GET /dm')).toBe(2));
  built.store.dispose();
});

it('an older community list answer arriving last does not bring back a community one was removed from', async () => {
  const kept = { id: 's-kept', name: 'Остаётся', ownerId: BOB.id };
  const gone = { id: 's-gone', name: 'Исключили', ownerId: BOB.id };
  Object.assign(stand.data, { servers: [kept, gone] });
  let hold = false;
  const released: Array<() => void> = [];
  const { store, barrier } = await startStore(stand, ring, {
    wrapApi: (api): Catalogue => ({
      ...api,
      getServers: (token) => {
        const answer = api.getServers(token);
        return hold ? answer.then((value) => new Promise((resolve) => released.push(() => resolve(value)))) : answer;
      },
    }),
  });
  await until(() => expect(store.servers.value.map((s) => s.id)).toEqual(['s-kept', 's-gone']));

  // A refresh leaves with the old picture; meanwhile the user is removed, and the reload after it answers first.
  hold = true;
  void store.reloadServers();
  await until(() => expect(released).toHaveLength(1));
  hold = false;
  stand.data.servers = [kept];
  stand.push('server_kicked', { serverId: 's-gone' });
  await barrier();
  await until(() => expect(store.servers.value.map((s) => s.id)).toEqual(['s-kept']));
  await settle();
  released.forEach((release) => release());
  await settle();

  expect(store.servers.value.map((s) => s.id)).toEqual(['s-kept']);
  store.dispose();
});

it('the echo of one star change does not flip back a second change still on its way', async () => {
  Object.assign(stand.data, { favorites: [] });
  let holdRemoval = false;
  const removals: Array<() => void> = [];
  const { store } = await startStore(stand, ring, {
    wrapApi: (api): Catalogue => ({
      ...api,
      removeFavorite: (id, token) =>
        holdRemoval ? new Promise<void>((ok) => removals.push(() => void api.removeFavorite(id, token).then(ok))) : api.removeFavorite(id, token),
    }),
  });
  store.toggleFavorite(BOB.id);
  await until(() => expect(stand.data.favorites).toEqual([BOB.id]));
  // Off again at once; that request has not reached the service when the echo of the first one comes.
  holdRemoval = true;
  store.toggleFavorite(BOB.id);
  const asked = stand.count('GET /favorites');
  stand.push('favorites_update');
  await until(() => expect(stand.count('GET /favorites')).toBe(asked + 1));
  await settle();
  expect(store.favorites.value.has(BOB.id)).toBe(false);

  removals.forEach((go) => go());
  await until(() => expect(stand.data.favorites).toEqual([]));
  stand.push('favorites_update');
  await settle();
  expect(store.favorites.value.has(BOB.id)).toBe(false);
  store.dispose();
});
