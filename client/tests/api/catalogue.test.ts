import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createCatalogue, type Catalogue } from '../../core/api/catalogue';
import { Transport } from '../../core/transport/transport';
import { reply, startFixture } from '../httpFixture';

type Fixture = Awaited<ReturnType<typeof startFixture>>;
let fx: Fixture;
let answer = '{}';

beforeAll(async () => {
  fx = await startFixture((_req, res) => reply(res, 200, answer));
});
afterAll(() => fx.close());

const api = () => createCatalogue(new Transport({ origin: fx.origin, fetch: (i, init) => fetch(i, init) }));
const last = () => fx.seen[fx.seen.length - 1];

type Row = [string, (a: Catalogue) => Promise<unknown>, string, string, unknown];

describe('what goes on the wire', () => {
  it.each<Row>([
    ['getDmMessages with a cursor: limit before before', (a) => a.getDmMessages('u1', undefined, 'c/2', 'T'), 'GET', '/dm/u1/messages?limit=50&before=c%2F2', undefined],
    ['getDmMessages first page sends only limit', (a) => a.getDmMessages('u1', 100, undefined, 'T'), 'GET', '/dm/u1/messages?limit=100', undefined],
    ['getGroupDmMessages with a cursor', (a) => a.getGroupDmMessages('g1', undefined, 'c1', 'T'), 'GET', '/group-dms/g1/messages?limit=50&before=c1', undefined],
    ['createChannel without a type sends text', (a) => a.createChannel('s1', 'общий', undefined, undefined, undefined, 'T'), 'POST', '/servers/s1/channels', { name: 'общий', type: 'text' }],
    ['adminListReports without all sends no query', (a) => a.adminListReports(false, 'T'), 'GET', '/admin/reports', undefined],
    ['adminListReports with all', (a) => a.adminListReports(true, 'T'), 'GET', '/admin/reports?all=1', undefined],
    ['changePassword leaves out a missing key', (a) => a.changePassword('old', 'newpass', undefined, 'T'), 'POST', '/auth/change-password', { currentPassword: 'old', newPassword: 'newpass' }],
    ['claimAccount carries the key when given', (a) => a.claimAccount('alex', 'secret', 'BLOB', 'T'), 'POST', '/auth/claim', { username: 'alex', password: 'secret', encPrivKey: 'BLOB' }],
    ['register sends an empty display name as empty text', (a) => a.register('alex', 'secret', ''), 'POST', '/auth/register', { username: 'alex', password: 'secret', displayName: '' }],
    ['setAvatar null removes the avatar', (a) => a.setAvatar(null, 'T'), 'POST', '/auth/avatar', { url: null }],
    ['createEvent without a room sends null', (a) => a.createEvent('s1', { title: 'T', description: '', startAt: '2026-01-01T10:00:00.000Z', durationMin: 60, channelId: null }, 'T'), 'POST', '/servers/s1/events', { title: 'T', description: '', startAt: '2026-01-01T10:00:00.000Z', durationMin: 60, channelId: null }],
    ['muteServerMember without a duration leaves it out', (a) => a.muteServerMember('s1', 'u2', '', undefined, 'T'), 'POST', '/servers/s1/members/u2/mute', { reason: '' }],
    ['addPost top-level leaves out parentId and attachment', (a) => a.addPost('d1', 'текст', undefined, undefined, 'T'), 'POST', '/discussions/d1/posts', { content: 'текст' }],
    ['acceptRules sends the empty object', (a) => a.acceptRules('s1', 'T'), 'POST', '/servers/s1/accept-rules', {}],
    ['searchGifs query order', (a) => a.searchGifs('кот и пёс', 2, undefined, 'T'), 'GET', '/gifs?q=%D0%BA%D0%BE%D1%82%20%D0%B8%20%D0%BF%D1%91%D1%81&page=2&kind=gifs', undefined],
    ['markRead', (a) => a.markRead('u9', 'T'), 'POST', '/read', { kind: 'dm', refId: 'u9' }],
    ['deleteServer', (a) => a.deleteServer('s1', 'T'), 'DELETE', '/servers/s1', undefined],
  ])('%s', async (_n, call, method, url, body) => {
    answer = '{}';
    await call(api());
    expect(last().method).toBe(method);
    expect(last().url).toBe(url);
    expect(last().body === '' ? undefined : JSON.parse(last().body)).toEqual(body);
    expect(last().headers['authorization']).toBe(url.startsWith('/auth/register') ? undefined : 'Bearer T');
  });

  it('login, register and guest send no token', async () => {
    answer = '{}';
    await api().login('a', 'b');
    await api().guest('p');
    expect(fx.seen.slice(-2).map((s) => s.headers['authorization'])).toEqual([undefined, undefined]);
  });
});

describe('ids in paths', () => {
  // What a route parameter decodes to lands in exactly one segment, whatever it holds.
  it.each<[string, string, string]>([
    ['a decoded traversal', '../../admin/users?', '..%2F..%2Fadmin%2Fusers%3F'],
    ['an id that still holds an escape', '..%2F', '..%252F'],
    ['a question mark', 'a?b=1', 'a%3Fb%3D1'],
    ['a fragment mark', 'a#frag', 'a%23frag'],
    ['a percent sign', '100%', '100%25'],
    ['a non-ASCII id', 'пользователь 1', '%D0%BF%D0%BE%D0%BB%D1%8C%D0%B7%D0%BE%D0%B2%D0%B0%D1%82%D0%B5%D0%BB%D1%8C%201'],
    ['a backslash', 'a\\b', 'a%5Cb'],
  ])('%s', async (_n, id, encoded) => {
    answer = '{}';
    await api().getDmMessages(id, 50, undefined, 'T');
    expect(last().url).toBe(`/dm/${encoded}/messages?limit=50`);
    await api().removeServerMember('s1', id, 'T');
    expect(last().url).toBe(`/servers/s1/members/${encoded}`);
    await api().keysOf(id, 'T');
    expect(last().url).toBe(`/keys/${encoded}`);
  });

  it.each(['..', '.', '', '\uD800'])('the id %j is refused without a request', async (id) => {
    const before = fx.seen.length;
    await expect(api().getDmMessages(id, 50, undefined, 'T')).rejects.toThrow('Неверный идентификатор');
    await expect(api().deleteDmConversation(id, 'T')).rejects.toThrow('Неверный идентификатор');
    expect(fx.seen.length).toBe(before);
  });
});

describe('answer shapes', () => {
  const row = { id: 'a1', action: 'kick', adminName: 'root', targetId: 'u2', createdAt: '2026-01-01T00:00:00Z' };
  it.each([
    ['a bare list', [row], [row]],
    ['auditLogs', { auditLogs: [row] }, [row]],
    ['logs', { logs: [row] }, [row]],
    ['another shape', { entries: [row] }, []],
  ])('getAuditLog answered with %s', async (_n, body, rows) => {
    answer = JSON.stringify(body);
    await expect(api().getAuditLog('s1', 'T')).resolves.toEqual(rows);
  });

  it('getServers without a list leaves the caller to keep what it knows', async () => {
    answer = JSON.stringify({ servers: 'nope' });
    await expect(api().getServers('T')).resolves.toBeUndefined();
    answer = JSON.stringify({ servers: [{ id: 's1', name: 'A', ownerId: 'u1' }] });
    await expect(api().getServers('T')).resolves.toEqual([{ id: 's1', name: 'A', ownerId: 'u1' }]);
  });
});
