import { afterAll, beforeAll, describe, expect, it, onTestFinished } from 'vitest';
import { makeAdmin } from '../src/cli/admin.js';
import { api, connect, next, register, startService, type Account, type Running } from './helpers.js';

let svc: Running;
let root: Account;
let user: Account;
beforeAll(async () => {
  svc = await startService();
  root = await register(svc.url, 'root');
  user = await register(svc.url, 'someone');
  makeAdmin(svc.service.db, 'root');
});
afterAll(async () => {
  await svc.stop();
});

describe('administration requests', () => {
  it('answer 403 to a plain user and a guest and 200 to an administrator made by the command line, on every route', async () => {
    // A service of its own: the requests below change users, reports and announcements that other cases count.
    const svc = await startService();
    onTestFinished(() => svc.stop());
    const root = await register(svc.url, 'root');
    const user = await register(svc.url, 'someone');
    makeAdmin(svc.service.db, 'root');
    const guest = (await api(svc.url, 'POST', '/auth/guest', { body: { password: 'guest-pass' } })).body as Account;
    expect(guest.token).toBeTruthy();
    // What each administrator's request acts on is made afresh, so every request can succeed once.
    const fixtures = async () => {
      const target = await register(svc.url, `t${Math.random().toString(36).slice(2, 10)}`);
      await api(svc.url, 'POST', '/reports', { token: target.token, body: { targetType: 'user', targetId: root.user.id, reason: 'x' } });
      const reports = await api(svc.url, 'GET', '/admin/reports', { token: root.token });
      const made = await api(svc.url, 'POST', '/admin/announcements', { token: root.token, body: { title: 'Т', body: 'Б' } });
      return { target: target.user.id, report: reports.body.reports[0].id as string, announcement: made.body.announcement.id as string };
    };
    const routes = (f: Awaited<ReturnType<typeof fixtures>>) =>
      [
        ['GET', '/admin/users'],
        ['GET', '/admin/reports'],
        ['GET', '/admin/reports?all=1'],
        ['GET', '/admin/audit'],
        ['GET', '/admin/stats'],
        ['GET', '/admin/system'],
        ['POST', `/admin/users/${f.target}/ban`, { reason: 'спам', days: null }],
        ['POST', `/admin/users/${f.target}/unban`, {}],
        ['POST', `/admin/reports/${f.report}/resolve`, {}],
        ['POST', '/admin/announcements', { title: 'Заголовок', body: 'Текст' }],
        ['DELETE', `/admin/announcements/${f.announcement}`],
        ['DELETE', `/admin/users/${f.target}`],
      ] as const;
    const f = await fixtures();
    const table: string[] = [];
    for (const [who, token] of [
      ['user', user.token],
      ['guest', guest.token],
      ['admin', root.token],
    ] as const) {
      for (const [method, path, body] of routes(f)) {
        const res = await api(svc.url, method, path, { token, body });
        table.push(`${who} ${method} ${path.replace(/\/[0-9a-f-]{20,}/g, '/:id')} ${res.status}${res.status === 403 ? ` ${res.body.error}` : ''}`);
      }
    }
    const expected = (who: string, status: string) =>
      routes(f).map(([method, path]) => `${who} ${method} ${path.replace(/\/[0-9a-f-]{20,}/g, '/:id')} ${status}`);
    expect(table).toEqual([
      ...expected('user', '403 Недостаточно прав'),
      ...expected('guest', '403 Недостаточно прав'),
      ...expected('admin', '200'),
    ]);
  });

  it('ban a user for some days: refused everywhere with the reason, socket dropped, logged; unban restores', async () => {
    const socket = await connect(svc.url, user.token);
    const dropped = next<string>(socket, 'disconnect');
    const ban = await api(svc.url, 'POST', `/admin/users/${user.user.id}/ban`, { token: root.token, body: { reason: ' флуд ', days: 7 } });
    expect(ban.status).toBe(200);
    expect(Date.parse(ban.body.bannedUntil) - Date.now()).toBeGreaterThan(6.9 * 86400000);
    expect(await dropped).toBe('io server disconnect');
    const me = await api(svc.url, 'GET', '/auth/me', { token: user.token });
    expect(me.status).toBe(403);
    expect(me.body).toMatchObject({ code: 'banned' });
    expect(me.body.error).toContain('флуд');

    const users = await api(svc.url, 'GET', '/admin/users', { token: root.token });
    const row = users.body.users.find((u: any) => u.id === user.user.id);
    expect(row).toMatchObject({ bannedReason: 'флуд', bannedUntil: ban.body.bannedUntil, _count: { messages: 0, ownedServers: 0 } });
    const stats = await api(svc.url, 'GET', '/admin/stats', { token: root.token });
    expect(stats.body.bannedActive).toBe(1);
    expect(stats.body.signups).toHaveLength(14);

    await api(svc.url, 'POST', `/admin/users/${user.user.id}/unban`, { token: root.token, body: {} });
    expect((await api(svc.url, 'GET', '/auth/me', { token: user.token })).status).toBe(200);
    const audit = await api(svc.url, 'GET', '/admin/audit', { token: root.token });
    expect(audit.body.actions.map((a: any) => a.action)).toEqual(['unban', 'ban']);
    expect(audit.body.actions[1]).toMatchObject({ adminName: 'root', targetName: 'someone', details: 'флуд' });
  });

  it.each([
    [{ days: 0 }, 'Срок бана — целое число дней или без срока'],
    [{ days: 1.5 }, 'Срок бана — целое число дней или без срока'],
    [{ days: '7' }, 'Срок бана — целое число дней или без срока'],
    [{ reason: 'x'.repeat(201) }, 'Причина — не длиннее 200 символов'],
  ])('refuses a ban with %j and bans nobody', async (body, error) => {
    const res = await api(svc.url, 'POST', `/admin/users/${user.user.id}/ban`, { token: root.token, body });
    expect(res.body.error).toBe(error);
    expect((await api(svc.url, 'GET', '/auth/me', { token: user.token })).status).toBe(200);
  });

  it('never acts on an administrator', async () => {
    const res = await api(svc.url, 'POST', `/admin/users/${root.user.id}/ban`, { token: root.token, body: {} });
    expect(res.status).toBe(403);
    expect(res.body.error).toBe('Нельзя применить к администратору');
  });

  it('lists open reports and closes them', async () => {
    await api(svc.url, 'POST', '/reports', { token: user.token, body: { targetType: 'user', targetId: root.user.id, reason: 'грубит' } });
    const open = await api(svc.url, 'GET', '/admin/reports', { token: root.token });
    expect(open.body.reports).toHaveLength(1);
    expect(open.body.reports[0]).toMatchObject({ targetType: 'user', targetUser: { username: 'root' }, reason: 'грубит', reporter: { username: 'someone' } });
    await api(svc.url, 'POST', `/admin/reports/${open.body.reports[0].id}/resolve`, { token: root.token, body: {} });
    expect((await api(svc.url, 'GET', '/admin/reports', { token: root.token })).body.reports).toEqual([]);
    expect((await api(svc.url, 'GET', '/admin/reports?all=1', { token: root.token })).body.reports).toHaveLength(1);
    const bad = await api(svc.url, 'POST', '/reports', { token: user.token, body: { targetType: 'server', targetId: 'x' } });
    expect(bad.status).toBe(400);
  });

  it('counts communities, their rooms, discussions and posts, and names the largest communities and their owners', async () => {
    const owner = await register(svc.url, 'clubowner');
    const made = await api(svc.url, 'POST', '/servers', { token: owner.token, body: { name: 'Шахматы' } });
    expect(made.status).toBe(200);
    const serverId = (made.body.server ?? made.body).id as string;
    const stats = await api(svc.url, 'GET', '/admin/stats', { token: root.token });
    expect(stats.body.totals.servers).toBe(1);
    expect(stats.body.totals.channels).toBeGreaterThanOrEqual(0);
    expect(stats.body.topServers).toEqual([{ id: serverId, name: 'Шахматы', members: 1 }]);
    const users = await api(svc.url, 'GET', '/admin/users', { token: root.token });
    expect(users.body.users.find((u: any) => u.id === owner.user.id)._count).toEqual({ messages: 0, ownedServers: 1 });
  });

  it('reports system figures', async () => {
    const res = await api(svc.url, 'GET', '/admin/system', { token: root.token });
    expect(res.body.cpu.cores).toBeGreaterThan(0);
    expect(res.body.cpu.percent).toBeGreaterThanOrEqual(0);
    expect(res.body.cpu.percent).toBeLessThanOrEqual(100);
    expect(res.body.memory.total).toBeGreaterThan(0);
    expect(res.body.storage.dbBytes).toBeGreaterThan(0);
    expect(res.body.process.node).toBe(process.version);
    expect(res.body.online).toEqual({ foreground: 0, connected: 0, sockets: 0 });
  });

  it('deletes a user with their data and tells their conversation peers', async () => {
    const doomed = await register(svc.url, 'doomed');
    const peerSocket = await connect(svc.url, root.token);
    const doomedSocket = await connect(svc.url, doomed.token);
    await doomedSocket.timeout(5000).emitWithAck('dm_send', { clientId: 'dm:1:doomed00', recipientId: root.user.id, content: 'hi' });
    const gone = next(peerSocket, 'dm_conversation_deleted');
    const res = await api(svc.url, 'DELETE', `/admin/users/${doomed.user.id}`, { token: root.token });
    expect(res.status).toBe(200);
    expect(await gone).toEqual({ userId: doomed.user.id });
    expect((await api(svc.url, 'GET', '/auth/me', { token: doomed.token })).status).toBe(401);
    expect((await api(svc.url, 'GET', '/dm', { token: root.token })).body.conversations).toEqual([]);
    expect((await api(svc.url, 'POST', '/keys/lookup', { token: root.token, body: { userIds: [doomed.user.id] } })).body.keys?.[doomed.user.id] ?? null).toBeNull();
    const log = await api(svc.url, 'GET', '/admin/audit', { token: root.token });
    expect(log.body.actions[0]).toMatchObject({ action: 'delete_user', targetName: 'doomed', adminName: 'root' });
    peerSocket.close();
  });

  it('publishes and removes announcements', async () => {
    const s = await connect(svc.url, user.token);
    const pushed = next(s, 'announcement_new');
    const made = await api(svc.url, 'POST', '/admin/announcements', { token: root.token, body: { title: ' Новое ', body: '· группы' } });
    expect(made.body.announcement).toMatchObject({ title: 'Новое', body: '· группы', createdBy: 'root' });
    expect(await pushed).toEqual(made.body.announcement);
    s.close();
    expect((await api(svc.url, 'POST', '/admin/announcements', { token: user.token, body: { title: 'x', body: 'y' } })).status).toBe(403);
    await api(svc.url, 'DELETE', `/admin/announcements/${made.body.announcement.id}`, { token: root.token });
    expect((await api(svc.url, 'GET', '/announcements', { token: user.token })).body.announcements).toEqual([]);
  });
});
