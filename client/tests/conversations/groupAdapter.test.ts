import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Catalogue } from '../../core/api/catalogue';
import type { GroupConversation, GroupMessage, Reaction } from '../../core/api/records';
import type { ClientStore } from '../../core/store/clientStore';
import { groupAdapter } from '../../conversations/group/groupAdapter';
import { addableFriends, canCreateGroup, friendsMatching, groupOnScreen, roomForOneMore } from '../../conversations/group/groupRules';
import { startStand, type Stand } from '../realtime/stand';
import { BOB, CAROL, groupMessage, keyRing, ME, startStore, until, type Ring } from '../store/storeFixture';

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

async function adapterFor(groupId: string) {
  let api: Catalogue | null = null;
  const built = await startStore(stand, ring, { wrapApi: (a) => (api = a) });
  stores.push(built.store);
  const alerts: string[] = [];
  const adapter = groupAdapter(groupId, {
    me: ME,
    store: built.store,
    api: api!,
    token: 'token-of-me',
    ask: async () => true,
    alert: (t) => alerts.push(t),
  });
  return { ...built, adapter, alerts };
}

describe('the group adapter', () => {
  it('hears only its own group, and marks every message it hears as sent', async () => {
    const { adapter, barrier } = await adapterFor('g1');
    const heard: Array<[string, string]> = [];
    const off = adapter.listen({
      message: (m) => heard.push(['message', `${m.groupId}:${m.content}:${m.delivery}`]),
      updated: (m) => heard.push(['updated', `${m.groupId}:${m.content}:${m.delivery}`]),
      reactions: (id, r: Reaction[]) => heard.push(['reactions', `${id}:${r.length}`]),
      typing: () => heard.push(['typing', '']),
      read: () => heard.push(['read', '']),
      connect: () => undefined,
      disconnect: () => undefined,
    });
    const socket = stand.sockets()[0]!;
    socket.emit('group_dm_message', groupMessage('g2', BOB, 'чужая группа'));
    socket.emit('group_dm_message', groupMessage('g1', BOB, 'привет'));
    socket.emit('group_dm_message_updated', { ...groupMessage('g1', CAROL, 'исправлено'), editedAt: new Date().toISOString() });
    socket.emit('group_dm_reactions_updated', { messageId: 'gm-x', reactions: [{ emoji: '👍', count: 1, userIds: [BOB.id] }] });
    await barrier();
    await until(() =>
      expect(heard).toEqual([
        ['message', 'g1:привет:sent'],
        ['updated', 'g1:исправлено:sent'],
        ['reactions', 'gm-x:1'],
      ]),
    );
    off();
  });

  it('a pin answers the new state; a refusal is shown and changes nothing', async () => {
    const { adapter, alerts } = await adapterFor('g1');
    const m: GroupMessage = { ...groupMessage('g1', BOB, 'важно'), delivery: 'sent' };
    const asked: unknown[] = [];
    stand.script('group_dm_pin_toggle', (p, ack) => {
      asked.push(p);
      ack?.({ ok: true, message: { ...m, pinned: true } });
    });
    expect(await adapter.setPin(m, true)).toBe(true);
    expect(asked).toEqual([{ messageId: m.id, pinned: true }]);
    stand.script('group_dm_pin_toggle', (_p, ack) => ack?.({ ok: false, error: 'Сообщение не найдено' }));
    expect(await adapter.setPin(m, false)).toBeNull();
    expect(alerts).toEqual(['Сообщение не найдено']);
    expect(await adapter.loadPinned()).toEqual([]);
  });
});

describe('group rules', () => {
  const friends = [
    { id: 'a', username: 'anna', displayName: 'Анна' },
    { id: 'b', username: 'boris', displayName: 'БОРИС' },
    { id: 'c', username: 'vera', displayName: '' },
  ];
  it.each([
    ['', ['a', 'b', 'c']],
    ['  бор ', ['b']],
    ['VER', ['c']],
    ['ё', []],
  ])('friends matching %j', (query, ids) => {
    expect(friendsMatching(friends, (u) => u.displayName || u.username, query).map((f) => f.id)).toEqual(ids);
  });

  it.each([
    ['x', 2, false],
    [' ab ', 1, false],
    [' ab ', 2, true],
    ['  a  ', 5, false],
  ])('a group named %j with %i friends can be created: %s', (name, chosen, ok) => {
    expect(canCreateGroup(name, chosen)).toBe(ok);
  });

  it('counts the ticked friends against the ten places, and offers only friends who are not members', () => {
    expect([roomForOneMore(8, 0), roomForOneMore(8, 1), roomForOneMore(8, 2), roomForOneMore(10, 0)]).toEqual([true, true, false, false]);
    const group = { id: 'g', name: 'Г', ownerId: ME.id, members: [ME, friends[0]!] };
    expect(addableFriends(friends, group).map((f) => f.id)).toEqual(['b', 'c']);
  });

  const listed = (id: string, name: string): GroupConversation => ({ id, name, ownerId: ME.id, members: [ME] });
  it.each<[string, GroupConversation[], boolean, string | null, boolean]>([
    ['before the store has loaded its list', [], false, null, false],
    ['while the store lists it', [listed('g', 'Г')], true, 'Г', false],
    // Removed while offline: the store's refetch on reconnecting no longer lists it.
    ['after a refetch without it', [listed('other', 'Д')], true, null, true],
  ])('the group on screen %s', (_when, groups, settled, name, gone) => {
    const shown = groupOnScreen('g', groups, settled);
    expect([shown.group?.name ?? null, shown.gone]).toEqual([name, gone]);
  });
});
