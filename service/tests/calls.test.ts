import type { Socket } from 'socket.io-client';
import { describe, expect, it } from 'vitest';
import { ack, befriend, collect, next, serviceForFile, sleep, type Account } from './helpers.js';
import { directCallRoom } from '../src/media/roomAccess.js';

const RING_MS = 400;
const svc = serviceForFile('caller', { callRingMs: RING_MS });

const session = (who: Account, room: string) => svc.call(who, 'GET', `/media/session?room=${encodeURIComponent(room)}`);

async function friends(...people: Account[]) {
  for (let i = 1; i < people.length; i++) await befriend(svc.url, people[0], people[i]);
}

/** A finished call: one party rings the other, the other answers on one of its clients. */
async function answered(a: Account, b: Account) {
  const [sa, sb] = [await svc.sock(a), await svc.sock(b)];
  const ringing = next(sa, 'call_ringing');
  const incoming = next(sb, 'incoming_call');
  sa.emit('call_invite', { toUserId: b.user.id });
  const { room } = await ringing;
  await incoming;
  const accepted = next(sa, 'call_accepted');
  sb.emit('call_accept', { toUserId: a.user.id, room });
  await accepted;
  return { sa, sb, room: room as string };
}

/** The events a socket hears within a short while: for asserting that something did not arrive. */
async function quietFor(socket: Socket, event: string, ms = 300) {
  const seen = collect(socket, event);
  await sleep(ms);
  return seen;
}

describe('direct calls', () => {
  it('rings every client of the callee, and answering on one reaches the caller and stops the others', async () => {
    const [a, b] = [await svc.person(), await svc.person()];
    await friends(a, b);
    const sa = await svc.sock(a);
    const [b1, b2] = [await svc.sock(b), await svc.sock(b)];
    const ringing = next(sa, 'call_ringing');
    const rung = [next(b1, 'incoming_call'), next(b2, 'incoming_call')];
    sa.emit('call_invite', { toUserId: b.user.id });
    const { room } = await ringing;
    expect(room).toBe(directCallRoom(a.user.id, b.user.id));
    for (const incoming of await Promise.all(rung)) {
      expect(incoming).toEqual({ from: expect.objectContaining({ id: a.user.id, username: a.user.username }), room });
    }
    const accepted = next(sa, 'call_accepted');
    const stopped = next(b2, 'call_canceled');
    const state = next(sa, 'voice_state');
    b1.emit('call_accept', { toUserId: a.user.id, room });
    await accepted;
    expect(await stopped).toEqual({ room });
    // Being in a call shows in the occupancy of those who may see it.
    expect((await state)[room]).toEqual(expect.arrayContaining([{ userId: a.user.id }, { userId: b.user.id }]));

    const ended = next(sa, 'call_ended');
    b1.emit('call_end', { toUserId: a.user.id, room });
    expect(await ended).toEqual({ room });
  });

  it.each([
    ['the caller cancels', 'cancel'],
    ['the callee declines', 'decline'],
    ['nobody answers', 'timeout'],
  ] as const)('ends a ringing call when %s', async (_name, how) => {
    const [a, b] = [await svc.person(), await svc.person()];
    await friends(a, b);
    const [sa, sb] = [await svc.sock(a), await svc.sock(b)];
    const ringing = next(sa, 'call_ringing');
    const incoming = next(sb, 'incoming_call');
    sa.emit('call_invite', { toUserId: b.user.id });
    const { room } = await ringing;
    await incoming;
    if (how === 'cancel') {
      const canceled = next(sb, 'call_canceled');
      sa.emit('call_cancel', { toUserId: b.user.id, room });
      expect(await canceled).toEqual({ room });
    } else if (how === 'decline') {
      const declined = next(sa, 'call_declined');
      sb.emit('call_decline', { toUserId: a.user.id, room });
      expect(await declined).toEqual({ room });
    } else {
      const [unavailable, canceled] = [next(sa, 'call_unavailable'), next(sb, 'call_canceled')];
      expect(await unavailable).toEqual({ reason: 'timeout' });
      expect(await canceled).toEqual({ room });
    }
    // The call is gone: a late answer is told so, and the room admits neither party's invitee.
    const ended = next(sb, 'call_ended');
    sb.emit('call_accept', { toUserId: a.user.id, room });
    expect(await ended).toEqual({ room });
    // And the pair can call again.
    const again = next(sa, 'call_ringing');
    sa.emit('call_invite', { toUserId: b.user.id });
    expect((await again).room).toBe(room);
    sa.emit('call_cancel', { toUserId: b.user.id, room });
  });

  it('tells the caller why a call cannot ring: offline, busy, already in a call', async () => {
    const [a, b, c, d] = [await svc.person(), await svc.person(), await svc.person(), await svc.person()];
    await friends(a, b, c, d);
    await friends(b, c);
    const sa = await svc.sock(a);
    const reason = async () => {
      const answer = next(sa, 'call_unavailable');
      return (await answer).reason as string;
    };
    let why = reason();
    sa.emit('call_invite', { toUserId: b.user.id });
    expect(await why).toBe('offline');

    // B is being rung by C: busy. Once B answers C: already in a call.
    const { sa: sc, sb } = await (async () => {
      const sc = await svc.sock(c);
      const sb = await svc.sock(b);
      return { sa: sc, sb };
    })();
    const rung = next(sb, 'incoming_call');
    sc.emit('call_invite', { toUserId: b.user.id });
    const { room } = await rung;
    why = reason();
    sa.emit('call_invite', { toUserId: b.user.id });
    expect(await why).toBe('busy');
    const accepted = next(sc, 'call_accepted');
    sb.emit('call_accept', { toUserId: c.user.id, room });
    await accepted;
    why = reason();
    sa.emit('call_invite', { toUserId: b.user.id });
    expect(await why).toBe('already_in_call');
  });

  it('lets only friends and fellow group members call, never across a block, and the blocked side hears nothing', async () => {
    const [a, stranger, fellow, blocker, host] = [await svc.person(), await svc.person(), await svc.person(), await svc.person(), await svc.person()];
    await friends(a, blocker);
    // The fellow is no friend of A's: they share a group that a friend of both made.
    await friends(host, a, fellow);
    const group = await svc.call(host, 'POST', '/group-dms', { name: 'Команда', memberIds: [a.user.id, fellow.user.id] });
    expect(group.status).toBe(200);
    const sa = await svc.sock(a);
    const [ss, sblocker, sf] = [await svc.sock(stranger), await svc.sock(blocker), await svc.sock(fellow)];

    const rung = next(sa, 'incoming_call');
    sf.emit('call_invite', { toUserId: a.user.id });
    expect((await rung).from.id).toBe(fellow.user.id);
    sf.emit('call_cancel', { toUserId: a.user.id });

    const refused = next(ss, 'call_unavailable');
    ss.emit('call_invite', { toUserId: a.user.id });
    expect((await refused).reason).toBe('offline');

    expect((await svc.call(blocker, 'POST', `/blocks/${a.user.id}`)).status).toBe(200);
    const blocked = next(sa, 'call_unavailable');
    const heard = quietFor(sblocker, 'incoming_call');
    sa.emit('call_invite', { toUserId: blocker.user.id });
    expect((await blocked).reason).toBe('offline');
    expect(await heard).toEqual([]);
  });
});

describe('a call grown by invitations', () => {
  it('admits an invited friend to the room, tells the others who left, and ends with the last two', async () => {
    const [a, b, c, d] = [await svc.person(), await svc.person(), await svc.person(), await svc.person()];
    await friends(a, b, c, d);
    const { sa, sb, room } = await answered(a, b);
    const sc = await svc.sock(c);
    expect((await session(c, room)).status).toBe(403);

    const incoming = next(sc, 'incoming_call');
    sa.emit('call_invite', { toUserId: c.user.id, room });
    expect(await incoming).toEqual({ from: expect.objectContaining({ id: a.user.id }), room });
    // Invited: C may fetch the room's media session; D, never invited, may not.
    expect((await session(c, room)).status).toBe(200);
    expect((await session(d, room)).status).toBe(403);
    const accepted = next(sa, 'call_accepted');
    sc.emit('call_accept', { toUserId: a.user.id, room });
    await accepted;

    const left = [next(sa, 'call_participant_left'), next(sb, 'call_participant_left')];
    sc.emit('call_end', { toUserId: a.user.id, room });
    for (const l of await Promise.all(left)) expect(l).toEqual({ room, userId: c.user.id });
    expect((await session(c, room)).status).toBe(403);

    const ended = next(sa, 'call_ended');
    sb.emit('call_end', { toUserId: a.user.id, room });
    expect(await ended).toEqual({ room });
  });

  it('keeps the running call when an invited friend declines or does not answer', async () => {
    const [a, b, c] = [await svc.person(), await svc.person(), await svc.person()];
    await friends(a, b, c);
    const { sa, room } = await answered(a, b);
    const sc = await svc.sock(c);
    const incoming = next(sc, 'incoming_call');
    const noise = collect(sa, 'call_unavailable');
    const declinedSeen = collect(sa, 'call_declined');
    sa.emit('call_invite', { toUserId: c.user.id, room });
    await incoming;
    const canceled = next(sc, 'call_canceled', RING_MS * 10);
    expect(await canceled).toEqual({ room });
    await sleep(50);
    expect([noise, declinedSeen]).toEqual([[], []]);
    // The call still runs: the pair is still in it.
    expect((await session(b, room)).status).toBe(200);
  });

  it('ends the call of a caller whose last client goes away', async () => {
    const [a, b] = [await svc.person(), await svc.person()];
    await friends(a, b);
    const { sa, sb } = await answered(a, b);
    const ended = next(sb, 'call_ended');
    sa.close();
    expect((await ended).room).toBe(directCallRoom(a.user.id, b.user.id));
  });
});

/** A community of `owner` with the others in it, and its first voice room. */
async function community(owner: Account, ...members: Account[]) {
  const server = (await svc.call(owner, 'POST', '/servers', { name: 'Голосовая' })).body.server;
  const code = (await svc.call(owner, 'POST', `/servers/${server.id}/invites`, {})).body.code;
  for (const m of members) expect((await svc.call(m, 'POST', `/invites/${code}/join`, {})).status).toBe(200);
  const listed = (await svc.call(owner, 'GET', '/servers')).body.servers.find((s: { id: string }) => s.id === server.id);
  return { id: server.id as string, voice: listed.channels.find((c: { type: string }) => c.type === 'voice').id as string };
}

describe('voice rooms', () => {
  it('admits members with an acknowledgement and refuses others in Russian', async () => {
    const [owner, member, outsider] = [await svc.person(), await svc.person(), await svc.person()];
    const { id, voice } = await community(owner, member);
    const [sm, so] = [await svc.sock(member), await svc.sock(outsider)];
    expect(await ack(sm, 'voice_join', voice)).toEqual({ ok: true });
    expect(await ack(so, 'voice_join', voice)).toEqual({ ok: false, error: 'Вы не участник этого сообщества' });
    expect(await ack(sm, 'voice_join', 'no-such-room')).toEqual({ ok: false, error: 'Голосовая комната не найдена' });
    expect(await ack(sm, 'voice_join', { room: voice })).toEqual({ ok: false, error: 'Некорректные данные' });
    expect(await ack(sm, 'spatial_join', { room: `spatial:${id}`, x: 0.5, y: 0.5 })).toEqual({ ok: true });
    expect(await ack(so, 'spatial_join', { room: `spatial:${id}`, x: 0.5, y: 0.5 })).toEqual({ ok: false, error: 'Вы не участник этого сообщества' });
    expect(await ack(sm, 'spatial_join', { room: 'spatial:nowhere', x: 0.5, y: 0.5 })).toEqual({ ok: false, error: 'Голосовая комната не найдена' });
  });

  it('shows who is inside to the members only, and follows joins, moves and leaves', async () => {
    const [owner, m1, m2, outsider] = [await svc.person(), await svc.person(), await svc.person(), await svc.person()];
    const { id, voice } = await community(owner, m1, m2);
    const [so, s1, s2, sx] = [await svc.sock(owner), await svc.sock(m1), await svc.sock(m2), await svc.sock(outsider)];
    const outsiderStates = collect(sx, 'voice_state');
    await ack(s1, 'voice_join', voice);
    await ack(s2, 'voice_join', voice);
    await expect.poll(() => lastState(so)[voice]?.length).toBe(2);
    expect(lastState(so)[voice]).toEqual(expect.arrayContaining([{ userId: m1.user.id }, { userId: m2.user.id }]));
    // Entering the spatial room from the same client moves; leaving empties the seat.
    await ack(s1, 'spatial_join', { room: `spatial:${id}`, x: 0.5, y: 0.5 });
    await expect.poll(() => lastState(so)[`spatial:${id}`]).toEqual([{ userId: m1.user.id }]);
    expect(lastState(so)[voice]).toEqual([{ userId: m2.user.id }]);
    s2.emit('voice_leave');
    await expect.poll(() => lastState(so)[voice]).toBeUndefined();
    expect(outsiderStates.every((s) => Object.keys(s).length === 0)).toBe(true);
  });

  it('puts the first client out when the same account enters a room from another', async () => {
    const [owner, m] = [await svc.person(), await svc.person()];
    const { voice } = await community(owner, m);
    const [first, second] = [await svc.sock(m), await svc.sock(m)];
    await ack(first, 'voice_join', voice);
    const out = next(first, 'voice_force_leave');
    const untouched = quietFor(second, 'voice_force_leave');
    await ack(second, 'voice_join', voice);
    expect(await out).toEqual({ reason: 'other_device' });
    expect(await untouched).toEqual([]);
  });

  it('puts everyone out of a room that is deleted, and only managers may delete it', async () => {
    const [owner, m1, m2] = [await svc.person(), await svc.person(), await svc.person()];
    const { voice } = await community(owner, m1, m2);
    const [so, s1, s2] = [await svc.sock(owner), await svc.sock(m1), await svc.sock(m2)];
    for (const s of [so, s1, s2]) await ack(s, 'voice_join', voice);
    expect((await svc.call(m1, 'DELETE', `/channels/${voice}`)).status).toBe(403);
    const outs = [so, s1, s2].map((s) => next(s, 'voice_force_leave'));
    expect((await svc.call(owner, 'DELETE', `/channels/${voice}`)).status).toBe(200);
    for (const o of await Promise.all(outs)) expect(o).toEqual({ reason: 'channel_deleted' });
    await expect.poll(() => lastState(s1)[voice]).toBeUndefined();
    expect((await svc.call(owner, 'DELETE', `/channels/${voice}`)).status).toBe(404);
  });

  it('lets managers create and rename rooms, tells every member, and refuses the rest', async () => {
    const [owner, member] = [await svc.person(), await svc.person()];
    const { id } = await community(owner, member);
    const sm = await svc.sock(member);
    const rooms = async () =>
      ((await svc.call(member, 'GET', '/servers')).body.servers.find((s: { id: string }) => s.id === id).channels as Array<{
        id: string;
        name: string;
        type: string;
      }>).map((c) => `${c.type}:${c.name}`);
    const cases: Array<[string, unknown, number]> = [
      ['a member', { name: 'Зал', type: 'voice' }, 403],
      ['a blank name', { name: '   ', type: 'voice' }, 400],
      ['an overlong name', { name: 'я'.repeat(101), type: 'voice' }, 400],
      ['an unknown type', { name: 'Зал', type: 'stage' }, 400],
    ];
    for (const [what, body, status] of cases) {
      const who = what === 'a member' ? member : owner;
      expect((await svc.call(who, 'POST', `/servers/${id}/channels`, body)).status, what).toBe(status);
    }
    const changed = next(sm, 'server_structure_changed');
    const made = await svc.call(owner, 'POST', `/servers/${id}/channels`, { name: '  Зал  ', type: 'voice' });
    expect(made.status).toBe(200);
    expect(await changed).toEqual({ serverId: id });
    expect(await rooms()).toEqual(['text:общий', 'voice:Общий голосовой', 'voice:Зал']);
    const room = made.body.channel.id as string;
    expect(await ack(sm, 'voice_join', room)).toEqual({ ok: true });
    expect((await svc.call(member, 'PATCH', `/channels/${room}`, { name: 'Мой' })).status).toBe(403);
    const renamed = next(sm, 'server_structure_changed');
    expect((await svc.call(owner, 'PATCH', `/channels/${room}`, { name: 'Кинозал' })).status).toBe(200);
    await renamed;
    expect(await rooms()).toContain('voice:Кинозал');
    expect((await svc.call(owner, 'POST', `/servers/${id}/channels`, { name: 'чат' })).body.channel.type).toBe('text');
    expect((await svc.call(owner, 'PATCH', '/channels/no-such', { name: 'x' })).status).toBe(404);
  });
});

describe('spatial room', () => {
  const spatial = (id: string) => `spatial:${id}`;

  it('refuses outsiders and malformed places, brings places outside the plan onto it, and lists everyone to everyone', async () => {
    const [owner, m1, m2, outsider] = [await svc.person(), await svc.person(), await svc.person(), await svc.person()];
    const { id } = await community(owner, m1, m2);
    const [s1, s2, sx] = [await svc.sock(m1), await svc.sock(m2), await svc.sock(outsider)];
    const outsiderHears = collect(sx, 'spatial_state');
    expect(await ack(sx, 'spatial_join', { room: spatial(id), x: 0.5, y: 0.5 })).toEqual({ ok: false, error: 'Вы не участник этого сообщества' });
    for (const bad of [{ room: spatial(id), x: 'a', y: 0.5 }, { room: spatial(id), x: 0.5, y: Number.NaN }]) {
      expect(await ack(s1, 'spatial_join', bad)).toEqual({ ok: false, error: 'Некорректные данные' });
    }
    const first = next(s1, 'spatial_state');
    expect(await ack(s1, 'spatial_join', { room: spatial(id), x: -3, y: 7 })).toEqual({ ok: true });
    expect(await first).toEqual({ room: spatial(id), peers: [expect.objectContaining({ userId: m1.user.id, username: m1.user.username, x: 0, y: 1 })] });

    const [toFirst, toSecond] = [next(s1, 'spatial_state'), next(s2, 'spatial_state')];
    await ack(s2, 'spatial_join', { room: spatial(id), x: 0.25, y: 0.75 });
    for (const state of await Promise.all([toFirst, toSecond])) {
      expect(state.peers).toHaveLength(2);
      expect(state.peers).toEqual(expect.arrayContaining([
        expect.objectContaining({ userId: m1.user.id, x: 0, y: 1 }),
        expect.objectContaining({ userId: m2.user.id, name: m2.user.username, avatarUrl: null, x: 0.25, y: 0.75 }),
      ]));
    }
    // Moves, clamped, reach the others and not the mover; garbage moves nothing.
    const seenBy1 = collect(s1, 'spatial_moved');
    const moved = next(s2, 'spatial_moved');
    s1.emit('spatial_move', { x: 1.5, y: -0.2 });
    s1.emit('spatial_move', { x: 'far', y: 0 });
    expect(await moved).toEqual({ userId: m1.user.id, x: 1, y: 0 });
    expect(outsiderHears).toEqual([]);
    await sleep(150);
    expect(seenBy1).toEqual([]);
  });

  it('holds a stream of moves to one per gap, always ending at the latest place', async () => {
    const [owner, m1, m2] = [await svc.person(), await svc.person(), await svc.person()];
    const { id } = await community(owner, m1, m2);
    const [s1, s2] = [await svc.sock(m1), await svc.sock(m2)];
    await ack(s1, 'spatial_join', { room: spatial(id) });
    await ack(s2, 'spatial_join', { room: spatial(id) });
    const seen = collect(s2, 'spatial_moved');
    for (let i = 1; i <= 20; i++) s1.emit('spatial_move', { x: i / 20, y: 0.5 });
    await expect.poll(() => seen.at(-1)?.x).toBe(1);
    // The first went out at once, the rest were folded into one that carries the last place.
    expect(seen.length).toBeLessThanOrEqual(3);
    expect(seen[0]).toEqual({ userId: m1.user.id, x: 0.05, y: 0.5 });
  });

  it('sends reactions from the six choices to the others only, and refuses a stream of them', async () => {
    const [owner, m1, m2] = [await svc.person(), await svc.person(), await svc.person()];
    const { id } = await community(owner, m1, m2);
    const [s1, s2] = [await svc.sock(m1), await svc.sock(m2)];
    await ack(s1, 'spatial_join', { room: spatial(id) });
    await ack(s2, 'spatial_join', { room: spatial(id) });
    const [got, own] = [collect(s2, 'spatial_reaction'), collect(s1, 'spatial_reaction')];
    s1.emit('spatial_react', { emoji: '💩' });
    for (let i = 0; i < 15; i++) s1.emit('spatial_react', { emoji: '🔥' });
    await expect.poll(() => got.length).toBe(10);
    await sleep(150);
    expect(got.length).toBe(10);
    expect(got[0]).toEqual({ userId: m1.user.id, emoji: '🔥' });
    expect(own).toEqual([]);
  });

  it('tells the others when someone leaves, goes away or moves to a voice room, and moves a removed member out', async () => {
    const [owner, m1, m2, m3] = [await svc.person(), await svc.person(), await svc.person(), await svc.person()];
    const { id, voice } = await community(owner, m1, m2, m3);
    const [so, s1, s2, s3] = [await svc.sock(owner), await svc.sock(m1), await svc.sock(m2), await svc.sock(m3)];
    for (const s of [so, s1, s2, s3]) await ack(s, 'spatial_join', { room: spatial(id) });
    const left = collect(so, 'spatial_left');
    s1.emit('spatial_leave');
    await ack(s2, 'voice_join', voice);
    s3.disconnect();
    await expect.poll(() => left.map((l) => l.userId).sort()).toEqual([m1.user.id, m2.user.id, m3.user.id].sort());

    // Back in, then removed from the community: put out, and gone for the others.
    await ack(s1, 'spatial_join', { room: spatial(id) });
    const out = next(s1, 'spatial_force_leave');
    const gone = next(so, 'spatial_left');
    expect((await svc.call(owner, 'DELETE', `/servers/${id}/members/${m1.user.id}`)).status).toBe(200);
    expect(await out).toEqual({ reason: 'kicked' });
    expect(await gone).toEqual({ userId: m1.user.id });
    // A move or reaction from someone no longer inside reaches nobody.
    const heard = collect(so, 'spatial_moved');
    s1.emit('spatial_move', { x: 0.1, y: 0.1 });
    await sleep(150);
    expect(heard).toEqual([]);
  });
});

const states = new WeakMap<Socket, Record<string, unknown[]>>();
/** The last `voice_state` a socket heard (listening starts at the first call). */
function lastState(socket: Socket): Record<string, Array<{ userId: string }>> {
  if (!states.has(socket)) {
    states.set(socket, {});
    socket.on('voice_state', (s: Record<string, unknown[]>) => states.set(socket, s));
  }
  return states.get(socket) as Record<string, Array<{ userId: string }>>;
}
