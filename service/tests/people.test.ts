import type { Socket } from 'socket.io-client';
import { describe, expect, it } from 'vitest';
import { ack, api, befriend, collect, next, serviceForFile } from './helpers.js';

// Presence lists go out at most once per this interval; a short one keeps the waits short.
const PRESENCE_MS = 100;

const svc = serviceForFile('user', { presenceIntervalMs: PRESENCE_MS });
const { person, sock } = svc;

/** Resolves with the first presence list that satisfies `test`. */
function presenceWhere(socket: Socket, test: (list: { id: string; statusText: string | null }[]) => boolean) {
  return new Promise<{ id: string; statusText: string | null }[]>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no matching presence list')), 10000);
    const on = (list: { id: string; statusText: string | null }[]) => {
      if (!test(list)) return;
      clearTimeout(timer);
      socket.off('presence', on);
      resolve(list);
    };
    socket.on('presence', on);
  });
}
const lists = (seen: { id: string }[][]) => seen.flat().map((u) => u.id);

describe('presence reaches friends and conversation peers only', () => {
  it('a stranger learns nothing of a user’s online state, status line or last-seen time; friends and groupmates do', async () => {
    const anna = await person('anna');
    const friend = await person('friend');
    const groupmate = await person('groupmate');
    const stranger = await person('stranger');
    await befriend(svc.url, anna, friend);
    // The groupmate is not Anna's friend: they share a group made by the friend.
    await befriend(svc.url, friend, groupmate);
    const group = await api(svc.url, 'POST', '/group-dms', {
      token: friend.token,
      body: { name: 'Общая', memberIds: [anna.user.id, groupmate.user.id] },
    });
    expect(group.status).toBe(200);
    // A request waiting for an answer is not a friendship.
    await api(svc.url, 'POST', '/friends/requests', { token: stranger.token, body: { username: anna.user.username } });

    const sf = await sock(friend);
    const sg = await sock(groupmate);
    const ss = await sock(stranger);
    const strangerLists = collect<{ id: string }[]>(ss, 'presence');
    const strangerSeen = collect(ss, 'presence_last_seen');

    const sa = await sock(anna);
    const working = (l: { id: string; statusText: string | null }[]) =>
      l.some((u) => u.id === anna.user.id && u.statusText === '💻 Работаю');
    const seenWorking = [presenceWhere(sf, working), presenceWhere(sg, working)];
    expect(await ack(sa, 'set_status', { text: '💻 Работаю' })).toEqual({ ok: true });
    await Promise.all(seenWorking);

    const leaving = [next(sf, 'presence_last_seen'), next(sg, 'presence_last_seen')];
    sa.close();
    for (const seen of await Promise.all(leaving)) expect(seen.id).toBe(anna.user.id);

    // Records of Anna: with presence for the friend and the groupmate, without it for the stranger.
    const friends = await api(svc.url, 'GET', '/friends', { token: friend.token });
    const asFriend = friends.body.friends.find((f: { id: string }) => f.id === anna.user.id);
    expect(asFriend).toMatchObject({ statusText: '💻 Работаю' });
    expect(Date.parse(asFriend.lastSeenAt)).not.toBeNaN();
    const groups = await api(svc.url, 'GET', '/group-dms', { token: groupmate.token });
    expect(groups.body.groups[0].members.find((m: { id: string }) => m.id === anna.user.id)).toMatchObject({
      statusText: '💻 Работаю',
    });
    const requests = await api(svc.url, 'GET', '/friends/requests', { token: stranger.token });
    const asked = requests.body.outgoing[0].user;
    expect(asked.username).toBe(anna.user.username);
    expect(asked).not.toHaveProperty('statusText');
    expect(asked).not.toHaveProperty('lastSeenAt');

    // A later round of lists (the stranger's own friend arrives) still leaves Anna out.
    const more = presenceWhere(ss, (l) => l.length > 1);
    const other = await person('other');
    await befriend(svc.url, stranger, other);
    await sock(other);
    await more;
    expect(lists(strangerLists)).not.toContain(anna.user.id);
    expect(strangerSeen).toEqual([]);
  });

  it('an answered direct conversation makes two users peers who see each other, and a block ends it both ways', async () => {
    const vera = await person('vera');
    const gleb = await person('gleb');
    const sv = await sock(vera);
    const sg = await sock(gleb);
    await presenceWhere(sg, (l) => l.length === 1);

    // Anyone may write to anyone: a message nobody answered shows the writer nothing of the recipient.
    const veraLists = collect(sv, 'presence');
    expect((await ack(sv, 'dm_send', { recipientId: gleb.user.id, content: 'Привет' })).ok).toBe(true);
    const unanswered = await api(svc.url, 'GET', '/dm', { token: vera.token });
    expect(unanswered.body.conversations[0].user).not.toHaveProperty('lastSeenAt');
    // A later status change reaches only those who may see it; vera's lists never carry gleb.
    const glebStatus = presenceWhere(sg, (l) => l.some((u) => u.id === gleb.user.id && u.statusText === 'тут'));
    expect((await ack(sg, 'set_status', { text: 'тут' })).ok).toBe(true);
    await glebStatus;
    // The round that carried gleb's status has reached vera too once her own channel answers.
    await ack(sv, 'app_state', { foreground: true });
    expect(veraLists.length).toBeGreaterThan(0);
    expect(lists(veraLists)).not.toContain(gleb.user.id);

    const glebSeesVera = presenceWhere(sg, (l) => l.some((u) => u.id === vera.user.id));
    const veraSeesGleb = presenceWhere(sv, (l) => l.some((u) => u.id === gleb.user.id));
    expect((await ack(sg, 'dm_send', { recipientId: vera.user.id, content: 'Привет и тебе' })).ok).toBe(true);
    await Promise.all([glebSeesVera, veraSeesGleb]);
    const conversations = await api(svc.url, 'GET', '/dm', { token: gleb.token });
    expect(conversations.body.conversations[0].user).toHaveProperty('lastSeenAt');

    const veraGone = presenceWhere(sg, (l) => !l.some((u) => u.id === vera.user.id));
    const glebGone = presenceWhere(sv, (l) => !l.some((u) => u.id === gleb.user.id));
    expect((await api(svc.url, 'POST', `/blocks/${vera.user.id}`, { token: gleb.token, body: {} })).status).toBe(200);
    await Promise.all([veraGone, glebGone]);
    const afterBlock = await api(svc.url, 'GET', '/dm', { token: vera.token });
    expect(afterBlock.body.conversations[0].user).not.toHaveProperty('statusText');

    const seenByGleb = collect(sg, 'presence_last_seen');
    const probe = await person('probe');
    await befriend(svc.url, probe, gleb);
    const probeSocket = await sock(probe);
    const glebHearsProbeLeave = next(sg, 'presence_last_seen');
    sv.close();
    probeSocket.close();
    expect((await glebHearsProbeLeave).id).toBe(probe.user.id);
    expect(seenByGleb.map((e: { id: string }) => e.id)).not.toContain(vera.user.id);
  });
});

describe('a block', () => {
  it('ends the friendship and the pending request, and refuses requests and group invitations both ways', async () => {
    const owner = await person('blocker');
    const target = await person('target');
    const third = await person('third');
    await befriend(svc.url, owner, target);
    await befriend(svc.url, owner, third);
    await befriend(svc.url, target, third);
    const group = await api(svc.url, 'POST', '/group-dms', { token: target.token, body: { name: 'Своя', memberIds: [third.user.id] } });

    const st = await sock(target);
    const update = next(st, 'friend_update');
    expect((await api(svc.url, 'POST', `/blocks/${target.user.id}`, { token: owner.token, body: {} })).status).toBe(200);
    await update;
    expect((await api(svc.url, 'GET', '/friends', { token: target.token })).body.friends.map((f: { id: string }) => f.id)).toEqual([
      third.user.id,
    ]);

    const refusals = [
      await api(svc.url, 'POST', '/friends/requests', { token: target.token, body: { username: owner.user.username } }),
      await api(svc.url, 'POST', '/friends/requests', { token: owner.token, body: { username: target.user.username } }),
    ];
    for (const r of refusals) expect(r).toMatchObject({ status: 403, body: { error: 'Нельзя отправить заявку этому пользователю' } });
    expect((await api(svc.url, 'GET', '/friends/requests', { token: target.token })).body).toEqual({ incoming: [], outgoing: [] });

    const invitations = [
      await api(svc.url, 'POST', '/group-dms', { token: owner.token, body: { name: 'Новая', memberIds: [target.user.id] } }),
      await api(svc.url, 'POST', `/group-dms/${group.body.group.id}/members`, { token: target.token, body: { memberIds: [owner.user.id] } }),
    ];
    for (const r of invitations) {
      expect(r).toMatchObject({ status: 403, body: { error: 'Нельзя пригласить в группу пользователя, с которым есть блокировка' } });
    }

    // Unblocking lifts the refusals; the friendship does not come back by itself.
    expect((await api(svc.url, 'DELETE', `/blocks/${target.user.id}`, { token: owner.token })).status).toBe(200);
    const again = await api(svc.url, 'POST', '/friends/requests', { token: target.token, body: { username: owner.user.username } });
    expect(again.body).toEqual({ status: 'pending' });
  });
});
