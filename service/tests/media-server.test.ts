import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import { RTCPeerConnection } from 'werift';
import { api, befriend, register, startService, type Account, type Running } from './helpers.js';
import { directCallRoom, groupCallRoom, type CommunityRooms } from '../src/media/roomAccess.js';
import { RoomTokens } from '../src/media/roomTokens.js';
import { revokeSessions } from '../src/auth/sessions.js';

// A community stand-in with one community and one voice room; the real communities plug in the same way.
const communities: CommunityRooms = {
  isMember: (communityId, userId) => communityId === 'c1' && userId === memberOfC1,
  voiceRoomCommunity: (channelId) => (channelId === 'voice-1' ? 'c1' : undefined),
};
let memberOfC1 = '';

let svc: Running;
let anna: Account, boris: Account, vera: Account;
let groupId = '';

beforeAll(async () => {
  svc = await startService({ communityRooms: communities });
  [anna, boris, vera] = await Promise.all(['anna', 'boris', 'vera'].map((n) => register(svc.url, n)));
  memberOfC1 = boris.user.id;
  await befriend(svc.url, anna, boris);
  const group = await api(svc.url, 'POST', '/group-dms', { token: anna.token, body: { name: 'Команда', memberIds: [boris.user.id] } });
  groupId = group.body.group?.id ?? group.body.id;
});
afterAll(() => svc.stop());

const session = (who: Account | undefined, room: string | undefined) =>
  api(svc.url, 'GET', room === undefined ? '/media/session' : `/media/session?room=${encodeURIComponent(room)}`, { token: who?.token });

describe('media session', () => {
  it('answers with a one-room admission for the parties and refuses everyone else with a text', async () => {
    const pair = directCallRoom(anna.user.id, boris.user.id);
    const cases: Array<[string, Account | undefined, string | undefined, number, string?]> = [
      ['no sign-in', undefined, pair, 401, 'Требуется вход'],
      ['no room', anna, undefined, 400, 'Не указана комната'],
      ['a direct call party', anna, pair, 200],
      ['the other party', boris, pair, 200],
      ['a stranger to the call', vera, pair, 403, 'Нет доступа к этой комнате'],
      ['a call room with the pair in the wrong order', anna, `dmcall:${[anna.user.id, boris.user.id].sort().reverse().join(':')}`, 404, 'Комната не найдена'],
      ['a call with oneself', anna, `dmcall:${anna.user.id}:${anna.user.id}`, 404],
      ['a call with a user that does not exist', anna, directCallRoom(anna.user.id, '00000000-0000-0000-0000-000000000000'), 404],
      ['a group member', boris, groupCallRoom(groupId), 200],
      ['not a group member', vera, groupCallRoom(groupId), 403],
      ['a community voice room member', boris, 'voice-1', 200],
      ['not a community member', anna, 'voice-1', 403],
      ['a spatial room member', boris, 'spatial:c1', 200],
      ['a spatial room of another community', boris, 'spatial:c2', 403],
      ['an unknown room', boris, 'nowhere', 404],
    ];
    for (const [name, who, room, status, error] of cases) {
      const res = await session(who, room);
      expect([name, res.status]).toEqual([name, status]);
      if (error) expect([name, res.body.error]).toEqual([name, error]);
      if (status === 200) {
        expect(res.body).toMatchObject({ backend: 'halcyra', protocolVersion: 1, iceServers: [] });
        expect(res.body.url).toBe(`${svc.url.replace('http:', 'ws:')}/media/signal`);
        expect(res.body.token).toMatch(/^[\w-]{40,}$/);
      }
    }
  });

  it('answers a wss address when clients reach the service over https', async () => {
    const behindTls = await startService({ publicOrigin: 'https://chat.example' });
    try {
      const [a, b] = await Promise.all(['tls-a', 'tls-b'].map((n) => register(behindTls.url, n)));
      const res = await api(behindTls.url, 'GET', `/media/session?room=${encodeURIComponent(directCallRoom(a.user.id, b.user.id))}`, { token: a.token });
      expect(res.body.url).toBe('wss://chat.example/media/signal');
    } finally {
      await behindTls.stop();
    }
  });

  it('refuses a call between users when one has blocked the other', async () => {
    const room = directCallRoom(vera.user.id, boris.user.id);
    expect((await session(vera, room)).status).toBe(200);
    await api(svc.url, 'POST', `/blocks/${vera.user.id}`, { token: boris.token });
    expect((await session(vera, room)).status).toBe(403);
    await api(svc.url, 'DELETE', `/blocks/${vera.user.id}`, { token: boris.token });
  });
});

interface Signal {
  event: string;
  data: any;
}

/** A signalling socket that records what it hears. */
async function signalSocket(url: string) {
  const ws = new WebSocket(url);
  const heard: Signal[] = [];
  const waiters: Array<() => void> = [];
  ws.on('message', (data) => {
    heard.push(JSON.parse(data.toString()) as Signal);
    waiters.splice(0).forEach((w) => w());
  });
  const closed = new Promise<number>((r) => ws.on('close', (code) => r(code)));
  await new Promise<void>((ok, fail) => {
    ws.once('open', () => ok());
    ws.once('error', fail);
  });
  const next = (event: string) =>
    new Promise<Signal>((resolve) => {
      const look = () => {
        const found = heard.find((s) => s.event === event);
        if (found) resolve(found);
        else waiters.push(look);
      };
      look();
    });
  const send = (event: string, data: unknown) => ws.send(JSON.stringify({ event, data }));
  return { ws, heard, next, send, closed };
}

const mediaSections = (sdp: string) => [...sdp.matchAll(/^m=(audio|video) /gm)].map((m) => m[1]);

describe('media server admission', () => {
  it('admits a fresh token into its room with the publish slots first, and refuses it a second time', async () => {
    const room = groupCallRoom(groupId);
    const { body } = await session(boris, room);
    const s = await signalSocket(body.url);
    s.send('authenticate', { token: body.token });
    const auth = await s.next('authenticated');
    expect(auth.data).toEqual({ participantId: expect.any(String), protocolVersion: 1 });
    const offer = await s.next('offer');
    expect(offer.data.type).toBe('offer');
    expect(mediaSections(offer.data.sdp).slice(0, 3)).toEqual(['audio', 'video', 'video']);
    const list = await s.next('participants');
    expect(list.data.participants).toEqual([
      expect.objectContaining({ participantId: auth.data.participantId, username: 'boris', micMuted: true, cameraOn: false, screenOn: false }),
    ]);
    expect(svc.service.media.roomSize(room)).toBe(1);

    const again = await signalSocket(body.url);
    again.send('authenticate', { token: body.token });
    expect((await again.next('error')).data.message).toBe('Токен комнаты недействителен или истёк');
    expect(await again.closed).toBe(4003);

    s.ws.close();
    await s.closed;
    await expect.poll(() => svc.service.media.roomSize(room)).toBe(0);
  });

  it('refuses forged tokens, signals before admission, and tokens whose membership or sign-in ended', async () => {
    const base = (await session(anna, groupCallRoom(groupId))).body.url as string;
    const forged = await signalSocket(base);
    forged.send('state', { micMuted: false, cameraOn: false, screenOn: false });
    expect((await forged.next('error')).data.message).toBe('Сначала нужна авторизация');
    forged.send('authenticate', { token: 'made-up' });
    expect(await forged.closed).toBe(4003);

    // Vera joins the group's call list through a group she is then removed from before her token is used.
    await befriend(svc.url, anna, vera);
    const group = await api(svc.url, 'POST', '/group-dms', { token: anna.token, body: { name: 'Временная', memberIds: [vera.user.id] } });
    const gid = group.body.group?.id ?? group.body.id;
    const veraToken = (await session(vera, groupCallRoom(gid))).body.token;
    await api(svc.url, 'DELETE', `/group-dms/${gid}/members/${vera.user.id}`, { token: anna.token });
    const removed = await signalSocket(base);
    removed.send('authenticate', { token: veraToken });
    expect(await removed.closed).toBe(4003);

    const borisToken = (await session(boris, groupCallRoom(groupId))).body.token;
    revokeSessions(svc.service.db, boris.user.id);
    const signedOut = await signalSocket(base);
    signedOut.send('authenticate', { token: borisToken });
    expect(await signedOut.closed).toBe(4003);
    expect(svc.service.media.roomSize(groupCallRoom(groupId))).toBe(0);
  });

  it('refuses a signalling socket opened from another site', async () => {
    const ws = new WebSocket(`${svc.url.replace('http:', 'ws:')}/media/signal`, { origin: 'https://evil.example' });
    const status = await new Promise<number>((r) => ws.on('unexpected-response', (_req, res) => r(res.statusCode ?? 0)));
    expect(status).toBe(403);
  });
});

describe('room tokens', () => {
  it('bind user, room and session, expire, and are spent by their first use', () => {
    let now = 1000;
    const tokens = new RoomTokens(60_000, () => now);
    const grant = { userId: 'u1', room: 'r1', sessionId: 's1' };
    const a = tokens.issue(grant);
    const b = tokens.issue({ ...grant, room: 'r2' });
    expect(tokens.redeem(a)).toEqual(grant);
    expect(tokens.redeem(a)).toBeUndefined();
    now += 60_000;
    expect(tokens.redeem(b)).toBeUndefined();
    expect(tokens.redeem('unknown')).toBeUndefined();
  });
});

describe('renegotiation', () => {
  /** A participant whose werift peer answers every offer, recording the order of the signals it hears. */
  async function answeringParticipant(who: Account, room: string) {
    const { body } = await session(who, room);
    const s = await signalSocket(body.url);
    const pc = new RTCPeerConnection({ iceServers: [] });
    const answered: string[] = [];
    let chain = Promise.resolve();
    let handled = 0;
    const pump = () => {
      for (; handled < s.heard.length; handled++) {
        const signal = s.heard[handled];
        if (signal.event !== 'offer') continue;
        chain = chain.then(async () => {
          await pc.setRemoteDescription(signal.data);
          await pc.setLocalDescription(await pc.createAnswer());
          s.send('answer', { type: 'answer', sdp: pc.localDescription!.sdp });
          answered.push(signal.data.sdp);
        });
      }
    };
    s.ws.on('message', pump);
    s.send('authenticate', { token: body.token });
    const id = (await s.next('authenticated')).data.participantId as string;
    await expect.poll(() => answered.length).toBeGreaterThan(0);
    return { ...s, id, answered, close: async () => { s.ws.close(); await pc.close(); } };
  }

  const participantOf = (room: string, id: string) =>
    (svc.service.media as unknown as { rooms: Map<string, { participants: Map<string, { pc: { createOffer(): Promise<unknown> } }> }> }).rooms
      .get(room)!
      .participants.get(id)!;

  // Fresh people: the suite above signs Boris out.
  let gleb: Account, dina: Account, groupRoom = '';
  beforeAll(async () => {
    [gleb, dina] = await Promise.all(['gleb', 'dina'].map((n) => register(svc.url, n)));
    await befriend(svc.url, gleb, dina);
    const group = await api(svc.url, 'POST', '/group-dms', { token: gleb.token, body: { name: 'Опыт', memberIds: [dina.user.id] } });
    groupRoom = groupCallRoom(group.body.group?.id ?? group.body.id);
  });

  it('sends the track assignments before each offer, naming the sections that offer adds', async () => {
    const room = directCallRoom(gleb.user.id, dina.user.id);
    const a = await answeringParticipant(gleb, room);
    const b = await answeringParticipant(dina, room);
    await expect.poll(() => a.answered.length).toBe(2);
    const events = a.heard.map((x) => x.event).filter((e) => e === 'offer' || e === 'tracks');
    // Every offer follows its assignments at once; the second offer brings Dina's three sources.
    events.forEach((e, i) => {
      if (e === 'offer') expect(events[i - 1]).toBe('tracks');
    });
    const offers = a.heard.filter((x) => x.event === 'offer');
    const lastTracks = [...a.heard.slice(0, a.heard.indexOf(offers[1]))].reverse().find((x) => x.event === 'tracks')!;
    const mids = [...(offers[1].data.sdp as string).matchAll(/^a=mid:(\S+)/gm)].map((m) => m[1]);
    expect(lastTracks.data.tracks.map((t: { mid: string }) => t.mid).sort()).toEqual(mids.slice(3).sort());
    expect(lastTracks.data.tracks.map((t: { participantId: string }) => t.participantId)).toEqual([b.id, b.id, b.id]);
    await a.close();
    await b.close();
  });

  it('still offers later joiners to a participant whose earlier offer failed', async () => {
    const room = groupRoom;
    const b = await answeringParticipant(dina, room);
    const pc = participantOf(room, b.id).pc;
    const real = pc.createOffer.bind(pc);
    pc.createOffer = () => Promise.reject(new Error('offer failed'));
    const a = await answeringParticipant(gleb, room);
    // Dina's offer for Gleb failed; the next change (Gleb leaving and coming back) must still reach her.
    pc.createOffer = real;
    await a.close();
    await expect.poll(() => svc.service.media.roomSize(room)).toBe(1);
    const before = b.answered.length;
    const again = await answeringParticipant(gleb, room);
    await expect.poll(() => b.answered.length).toBeGreaterThan(before);
    await b.close();
    await again.close();
  });
});
