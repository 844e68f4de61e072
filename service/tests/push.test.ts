import { describe, expect, it, vi } from 'vitest';
import { ack, serviceForFile, type Account } from './helpers.js';
import type { PushDelivery } from '../src/push/pusher.js';

const sent: PushDelivery[] = [];
const svc = serviceForFile('pushed', { pushSink: (d) => sent.push(d) });
const { person, sock, call } = svc;

const device = async (acc: Account, token = `device-${acc.user.username}`) => {
  expect((await call(acc, 'POST', '/push/register', { token, platform: 'android-actions-v1' })).status).toBe(200);
  return token;
};
const prefs = async (acc: Account, change: Record<string, boolean>) =>
  expect((await call(acc, 'POST', '/auth/notification-prefs', change)).status).toBe(200);
/** Sends a direct message and returns what was pushed for it. */
async function dm(from: Account, to: Account): Promise<PushDelivery[]> {
  sent.length = 0;
  const s = await sock(from);
  const answer = await ack(s, 'dm_send', { recipientId: to.user.id, content: 'e2e:v1:sealed' });
  expect(answer.ok).toBe(true);
  return [...sent];
}

describe('push notifications', () => {
  it('register a device for the mobile platform only and refuse a bad token', async () => {
    const a = await person();
    for (const [body, error] of [
      [{ token: 'x', platform: 'ios' }, 'Неподдерживаемая платформа'],
      [{ token: '   ', platform: 'android-actions-v1' }, 'Некорректный токен устройства'],
      [{ token: 'я'.repeat(4097), platform: 'android-actions-v1' }, 'Некорректный токен устройства'],
    ] as const) {
      const res = await call(a, 'POST', '/push/register', body);
      expect(res.status).toBe(400);
      expect(res.body.error).toBe(error);
    }
  });

  it('tell an away recipient of a direct message as their preferences allow', async () => {
    const [a, b] = [await person(), await person()];
    const token = await device(b);
    expect(await dm(a, b)).toEqual([
      { token, userId: b.user.id, kind: 'dm', title: a.user.username, body: 'Новое сообщение', data: { type: 'dm', peerId: a.user.id } },
    ]);

    await prefs(b, { notifyDm: false });
    expect(await dm(a, b)).toEqual([]);
    // "Do not disturb" silences the kinds that are on, too.
    await prefs(b, { notifyDm: true, dndEnabled: true });
    expect(await dm(a, b)).toEqual([]);
    await prefs(b, { dndEnabled: false });
    expect(await dm(a, b)).toHaveLength(1);

    // A connected recipient hears it on the channel instead.
    const online = await sock(b);
    expect(await dm(a, b)).toEqual([]);
    online.close();
    await waitOffline(b);
    expect(await dm(a, b)).toHaveLength(1);

    expect((await call(b, 'POST', '/push/unregister', { token })).status).toBe(200);
    expect(await dm(a, b)).toEqual([]);
  });

  it('moves a device to the account that registered it last', async () => {
    const [a, b, c] = [await person(), await person(), await person()];
    await device(b, 'shared-phone');
    await device(c, 'shared-phone');
    expect(await dm(a, b)).toEqual([]);
    expect((await dm(a, c)).map((d) => d.userId)).toEqual([c.user.id]);
  });

  it('tell members named in a discussion post, not the author and not outsiders', async () => {
    const [owner, named, quiet, outsider] = [await person(), await person(), await person(), await person()];
    for (const acc of [owner, named, quiet, outsider]) await device(acc);
    const serverId = (await call(owner, 'POST', '/servers', { name: 'Клуб' })).body.server.id as string;
    const invite = await call(owner, 'POST', `/servers/${serverId}/invites`, {});
    for (const m of [named, quiet]) await call(m, 'POST', `/invites/${invite.body.code}/join`, {});
    await prefs(quiet, { notifyMention: false });
    const topic = await call(owner, 'POST', `/servers/${serverId}/discussions`, { title: 'Планы', content: 'старт' });

    sent.length = 0;
    const content = `<@${named.user.id}> <@${quiet.user.id}> <@${outsider.user.id}> <@${owner.user.id}> <@&admin> <@${named.user.id}>`;
    expect((await call(owner, 'POST', `/discussions/${topic.body.id}/posts`, { content })).status).toBe(200);
    expect(sent).toEqual([
      {
        token: `device-${named.user.username}`,
        userId: named.user.id,
        kind: 'mention',
        title: 'Планы',
        body: `${owner.user.username} упоминает вас`,
        data: { type: 'mention', serverId, discussionId: topic.body.id },
      },
    ]);
  });
});

/** The service notices a closed socket a moment after the client closes it, and notes the time. */
async function waitOffline(acc: Account): Promise<void> {
  await vi.waitFor(async () => {
    const me = await call(acc, 'GET', '/auth/me');
    expect(me.body.user.lastSeenAt).toBeTruthy();
  });
}
