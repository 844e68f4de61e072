import { describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import { RTCPeerConnection } from 'werift';
import { api, befriend, serviceForFile, type Account } from './helpers.js';
import { directCallRoom, groupCallRoom } from '../src/media/roomAccess.js';
import { ban } from '../src/cli/admin.js';
import { recordAdminEvent } from '../src/realtime/admin-events.js';

const CAPACITY = 4;
const svc = serviceForFile('caller', { mediaRoomCapacity: CAPACITY });

interface Signal {
  event: string;
  data: any;
}

/**
 * Opens a signalling socket for `who` in `room` and authenticates; resolves with what it hears once the
 * server has answered the admission (`authenticated` or a refusal).
 */
async function enter(who: Account, room: string) {
  const session = await svc.call(who, 'GET', `/media/session?room=${encodeURIComponent(room)}`);
  expect(session.status).toBe(200);
  const ws = new WebSocket(session.body.url);
  const heard: Signal[] = [];
  const closed = new Promise<{ code: number; reason: string }>((r) => ws.on('close', (code, reason) => r({ code, reason: reason.toString() })));
  const answered = new Promise<void>((ok) => {
    ws.on('message', (data) => {
      const signal = JSON.parse(data.toString()) as Signal;
      heard.push(signal);
      if (signal.event === 'authenticated' || signal.event === 'error') ok();
    });
    ws.on('close', () => ok());
  });
  await new Promise<void>((ok, fail) => {
    ws.once('open', () => ok());
    ws.once('error', fail);
  });
  const send = (event: string, data: unknown) => ws.send(JSON.stringify({ event, data }));
  send('authenticate', { token: session.body.token });
  await answered;
  const id = heard.find((s) => s.event === 'authenticated')?.data.participantId as string | undefined;
  return { ws, closed, heard, send, id };
}

/** A participant whose client answers every offer, as a browser would (werift stands in for it). */
async function answering(who: Account, room: string) {
  const p = await enter(who, room);
  const pc = new RTCPeerConnection({ iceServers: [] });
  let chain = Promise.resolve();
  p.ws.on('message', (data) => {
    const signal = JSON.parse(data.toString()) as Signal;
    if (signal.event !== 'offer') return;
    chain = chain.then(async () => {
      await pc.setRemoteDescription(signal.data);
      await pc.setLocalDescription(await pc.createAnswer());
      p.send('answer', { type: 'answer', sdp: pc.localDescription!.sdp });
    });
  });
  // The offer may have come with the admission, before the handler above.
  const early = p.heard.find((s) => s.event === 'offer');
  if (early) p.ws.emit('message', Buffer.from(JSON.stringify(early)), false);
  return { ...p, close: () => Promise.all([pc.close(), p.ws.close()]) };
}

const lastOf = (heard: Signal[], event: string) => [...heard].reverse().find((s) => s.event === event)?.data;
const mediaSections = (sdp: string) => (sdp.match(/^m=(audio|video) /gm) ?? []).length;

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

describe('a room under hostile use', () => {
  it('reuses the sections of people who left, so coming and going does not grow the others’ offers', async () => {
    const [a, b] = [await svc.person(), await svc.person()];
    await befriend(svc.url, a, b);
    const group = await svc.call(a, 'POST', '/group-dms', { name: 'Туда-сюда', memberIds: [b.user.id] });
    const room = groupCallRoom(group.body.group?.id ?? group.body.id);
    const stayer = await answering(a, room);
    const sizes: number[] = [];
    for (let round = 0; round < 3; round++) {
      const visitor = await enter(b, room);
      // The stayer's newest offer is the one whose track list names this visitor's three sources.
      await expect.poll(() => (lastOf(stayer.heard, 'tracks')?.tracks ?? []).filter((t: any) => t.participantId === visitor.id).length).toBe(3);
      sizes.push(mediaSections(lastOf(stayer.heard, 'offer').sdp));
      visitor.ws.close();
      await expect.poll(() => lastOf(stayer.heard, 'tracks')?.tracks.length).toBe(0);
    }
    // Three publish slots and three sections for the one visitor, every time.
    expect(sizes).toEqual([6, 6, 6]);
    await stayer.close();
  });

  it('holds a bounded number of people, and one person from at most two devices', async () => {
    const owner = await svc.person();
    const members = [await svc.person(), await svc.person(), await svc.person(), await svc.person()];
    const server = (await svc.call(owner, 'POST', '/servers', { name: 'Тесно' })).body.server;
    const code = (await svc.call(owner, 'POST', `/servers/${server.id}/invites`, {})).body.code;
    for (const m of members) await svc.call(m, 'POST', `/invites/${code}/join`, {});
    const room = `spatial:${server.id}`;

    const devices = [await enter(owner, room), await enter(owner, room)];
    const third = await enter(owner, room);
    expect(lastOf(third.heard, 'error')).toEqual({ message: 'Вы уже в этой комнате с другого устройства' });
    expect((await third.closed).code).toBe(4009);

    const inside = [await enter(members[0]!, room), await enter(members[1]!, room)];
    expect(svc.service.media.roomSize(room)).toBe(CAPACITY);
    const late = await enter(members[2]!, room);
    expect(lastOf(late.heard, 'error')).toEqual({ message: 'В комнате нет свободных мест' });
    expect(await late.closed).toEqual({ code: 4009, reason: 'В комнате нет свободных мест' });
    // A place that frees up is taken again.
    inside[0]!.ws.close();
    await expect.poll(() => svc.service.media.roomSize(room)).toBe(CAPACITY - 1);
    expect((await enter(members[3]!, room)).id).toEqual(expect.any(String));
    for (const p of [...devices, ...inside]) p.ws.close();
  });

  it('refuses a flood of state changes and candidates after admission, and limits session requests', async () => {
    const [a, b] = [await svc.person(), await svc.person()];
    const room = directCallRoom(a.user.id, b.user.id);
    const watcher = await enter(b, room);
    const flooder = await enter(a, room);
    await expect.poll(() => lastOf(watcher.heard, 'participants')?.participants.length).toBe(2);
    const listsBefore = watcher.heard.filter((s) => s.event === 'participants').length;
    for (let i = 0; i < 100; i++) flooder.send('state', { micMuted: i % 2 === 0, cameraOn: false, screenOn: false });
    for (let i = 0; i < 100; i++) flooder.send('candidate', { candidate: '', sdpMid: '0' });
    const refusals = () => flooder.heard.filter((s) => s.event === 'error' && s.data.message === 'Слишком много сигналов — подождите немного');
    await expect.poll(() => refusals().length).toBe(70 + 40);
    // Each accepted state went out to the room once; the refused ones reached nobody.
    await expect.poll(() => watcher.heard.filter((s) => s.event === 'participants').length - listsBefore).toBe(30);
    watcher.ws.close();
    flooder.ws.close();

    const asker = await svc.person();
    const statuses: number[] = [];
    for (let i = 0; i < 32; i++) statuses.push((await svc.call(asker, 'GET', `/media/session?room=${encodeURIComponent(room)}`)).status);
    // Not a party to this call: refused with 403 until the requests themselves are limited.
    expect(statuses.slice(0, 30)).toEqual(Array(30).fill(403));
    expect(statuses.slice(30)).toEqual([429, 429]);
  });
});
