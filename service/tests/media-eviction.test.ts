import { describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import { api, befriend, serviceForFile, type Account } from './helpers.js';
import { directCallRoom, groupCallRoom } from '../src/media/roomAccess.js';
import { ban } from '../src/cli/admin.js';
import { recordAdminEvent } from '../src/realtime/admin-events.js';

const svc = serviceForFile('caller');

/** Admits `who` into `room` on a signalling socket and resolves once the server has them in the room. */
async function enter(who: Account, room: string) {
  const session = await svc.call(who, 'GET', `/media/session?room=${encodeURIComponent(room)}`);
  expect(session.status).toBe(200);
  const ws = new WebSocket(session.body.url);
  const closed = new Promise<{ code: number; reason: string }>((r) => ws.on('close', (code, reason) => r({ code, reason: reason.toString() })));
  const admitted = new Promise<void>((ok) =>
    ws.on('message', (data) => {
      if (JSON.parse(data.toString()).event === 'authenticated') ok();
    }),
  );
  await new Promise<void>((ok, fail) => {
    ws.once('open', () => ok());
    ws.once('error', fail);
  });
  ws.send(JSON.stringify({ event: 'authenticate', data: { token: session.body.token } }));
  await admitted;
  return { ws, closed };
}

const evicted = { code: 4003, reason: 'Доступ к комнате закрыт' };

/** A community of `owner` with `member` in it, and its voice room. */
async function communityWith(owner: Account, member: Account) {
  const server = (await svc.call(owner, 'POST', '/servers', { name: 'Голосовая' })).body.server;
  const code = (await svc.call(owner, 'POST', `/servers/${server.id}/invites`, {})).body.code;
  expect((await svc.call(member, 'POST', `/invites/${code}/join`, {})).status).toBe(200);
  const listed = (await svc.call(owner, 'GET', '/servers')).body.servers.find((s: any) => s.id === server.id);
  return { id: server.id as string, voice: listed.channels.find((c: any) => c.type === 'voice').id as string };
}

describe('a live call or voice room', () => {
  it.each([
    ['a community kick', 'kick'],
    ['a community ban', 'ban'],
  ])('puts a member out at once on %s, in the voice room and the spatial room', async (_name, action) => {
    const [owner, member] = [await svc.person(), await svc.person()];
    const { id, voice } = await communityWith(owner, member);
    const stays = await enter(owner, voice);
    const inVoice = await enter(member, voice);
    const inSpace = await enter(member, `spatial:${id}`);
    expect(svc.service.media.roomSize(voice)).toBe(2);
    expect((await svc.call(owner, 'POST', `/servers/${id}/members/${member.user.id}/${action}`, { reason: 'шум' })).status).toBe(200);
    // Out by the time the answer arrives, not at the next admission.
    expect(svc.service.media.roomSize(voice)).toBe(1);
    expect(svc.service.media.roomSize(`spatial:${id}`)).toBe(0);
    expect(await inVoice.closed).toEqual(evicted);
    expect(await inSpace.closed).toEqual(evicted);
    stays.ws.close();
  });

  it('puts out a user whose account is banned by an administrator, or from the command line', async () => {
    const [admin, a, b, c] = [await svc.person(), await svc.person(), await svc.person(), await svc.person()];
    svc.service.db.prepare('UPDATE users SET is_admin = 1 WHERE id = ?').run(admin.user.id);
    const byAdmin = await enter(a, directCallRoom(a.user.id, b.user.id));
    expect((await svc.call(admin, 'POST', `/admin/users/${a.user.id}/ban`, { reason: 'спам' })).status).toBe(200);
    expect(svc.service.media.roomSize(directCallRoom(a.user.id, b.user.id))).toBe(0);
    expect(await byAdmin.closed).toEqual(evicted);

    // The command line writes to the database from another process; the service notices the event it leaves.
    const fromCli = await enter(c, directCallRoom(c.user.id, b.user.id));
    ban(svc.service.db, c.user.username, 'спам', null);
    recordAdminEvent(svc.service.db, 'sessions');
    expect(await fromCli.closed).toEqual(evicted);
  });

  it('puts out the user on account deletion, a password change and a guest claim, before answering', async () => {
    const [a, b, c] = [await svc.person(), await svc.person(), await svc.person()];
    await befriend(svc.url, a, b);
    const group = await svc.call(a, 'POST', '/group-dms', { name: 'Созвон', memberIds: [b.user.id] });
    const groupRoom = groupCallRoom(group.body.group?.id ?? group.body.id);

    const changing = await enter(b, groupRoom);
    const changed = await svc.call(b, 'POST', '/auth/change-password', { currentPassword: 'secret-pass', newPassword: 'other-pass' });
    expect(changed.body.mediaRevocationPending).toBe(false);
    expect(svc.service.media.roomSize(groupRoom)).toBe(0);
    expect(await changing.closed).toEqual(evicted);

    const guest = (await api(svc.url, 'POST', '/auth/guest', { body: { password: 'guest-pass-1' } })).body as Account;
    const guestCall = await enter(guest, directCallRoom(guest.user.id, c.user.id));
    const claimed = await svc.call(guest, 'POST', '/auth/claim', { username: 'claimed1', password: 'claimed-pass' });
    expect(claimed.body.mediaRevocationPending).toBe(false);
    expect(await guestCall.closed).toEqual(evicted);

    const leaving = await enter(a, groupRoom);
    expect((await svc.call(a, 'POST', '/auth/delete', { password: 'secret-pass' })).status).toBe(200);
    expect(svc.service.media.roomSize(groupRoom)).toBe(0);
    expect(await leaving.closed).toEqual(evicted);
  });

  it('puts out a member removed from a group and a party of a direct call that is then blocked', async () => {
    const [a, b, c] = [await svc.person(), await svc.person(), await svc.person()];
    await befriend(svc.url, a, b);
    const group = await svc.call(a, 'POST', '/group-dms', { name: 'Созвон', memberIds: [b.user.id] });
    const groupId = group.body.group?.id ?? group.body.id;
    const removed = await enter(b, groupCallRoom(groupId));
    expect((await svc.call(a, 'DELETE', `/group-dms/${groupId}/members/${b.user.id}`)).status).toBe(200);
    expect(await removed.closed).toEqual(evicted);

    const pair = directCallRoom(a.user.id, c.user.id);
    const [inA, inC] = [await enter(a, pair), await enter(c, pair)];
    expect((await svc.call(c, 'POST', `/blocks/${a.user.id}`, {})).status).toBe(200);
    expect([await inA.closed, await inC.closed]).toEqual([evicted, evicted]);
  });
});
