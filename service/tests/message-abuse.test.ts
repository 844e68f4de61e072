import { describe, expect, it } from 'vitest';
import { ack, api, befriend, collect, serviceForFile, uploadFile } from './helpers.js';
import { REACTION_LIMITS } from '../src/store/messages.js';

// A slow pace, so a flood is refused within a few dozen writes.
const PACE = { perSecond: 20, burst: 10, maxWaiting: 10 };
const svc = serviceForFile('abuser', { writePace: PACE });

const dmPair = async () => {
  const [a, b] = [await svc.person(), await svc.person()];
  return { a, b, sa: await svc.sock(a), sb: await svc.sock(b) };
};

describe('attachments', () => {
  it('show the stored upload’s name, type and size, whatever the sender claims', async () => {
    const { a, b, sa } = await dmPair();
    await befriend(svc.url, a, b);
    const up = await uploadFile(svc.url, a.token, new Blob(['MZ-payload'], { type: 'application/x-msdownload' }), 'setup.exe');
    const forged = { ...up.body, name: 'Отчёт.pdf', type: 'application/pdf', size: 1 };
    const dm = await ack(sa, 'dm_send', { recipientId: b.user.id, content: '', attachment: forged });
    expect(dm.message).toMatchObject({ attachmentName: 'setup.exe', attachmentType: 'application/x-msdownload', attachmentSize: 10 });

    const group = await svc.call(a, 'POST', '/group-dms', { name: 'Отдел', memberIds: [b.user.id] });
    const groupId = group.body.group?.id ?? group.body.id;
    const post = await ack(sa, 'group_dm_send', { groupId, content: '', attachment: forged });
    expect(post.message).toMatchObject({ attachmentName: 'setup.exe', attachmentType: 'application/x-msdownload', attachmentSize: 10 });
  });
});

describe('a block', () => {
  it('stops edits, reactions, pins and read marks towards the other side, both ways', async () => {
    const { a, b, sa, sb } = await dmPair();
    const fromA = await ack(sa, 'dm_send', { recipientId: b.user.id, content: 'до блокировки' });
    const fromB = await ack(sb, 'dm_send', { recipientId: a.user.id, content: 'ответ' });
    await svc.call(b, 'POST', `/blocks/${a.user.id}`, {});
    const heardByB = collect(sb, 'dm_message_updated');
    const readsByB = collect(sb, 'dm_read');
    const reactionsByB = collect(sb, 'dm_reactions_updated');

    const blockedYou = 'Пользователь заблокировал вас — сообщение не доставлено';
    const youBlocked = 'Вы заблокировали этого пользователя — разблокируйте его в настройках, чтобы написать';
    expect(await ack(sa, 'dm_edit', { messageId: fromA.message.id, content: 'после' })).toEqual({ ok: false, error: blockedYou });
    expect(await ack(sa, 'dm_reaction_toggle', { messageId: fromB.message.id, emoji: '👎' })).toEqual({ ok: false, error: blockedYou });
    expect(await ack(sb, 'dm_reaction_toggle', { messageId: fromA.message.id, emoji: '👍' })).toEqual({ ok: false, error: youBlocked });
    const pin = await svc.call(a, 'POST', `/dm/messages/${fromB.message.id}/pin`, {});
    expect([pin.status, pin.body.error]).toEqual([403, blockedYou]);
    expect((await svc.call(a, 'POST', '/read', { kind: 'dm', refId: b.user.id })).status).toBe(200);

    // Taking one's own message back still works; it is the only change that reaches the blocker.
    expect((await ack(sa, 'dm_delete', { messageId: fromA.message.id })).ok).toBe(true);
    await expect.poll(() => heardByB.length).toBe(1);
    expect(heardByB[0]).toMatchObject({ id: fromA.message.id, deletedAt: expect.any(String) });
    const history = await svc.call(b, 'GET', `/dm/${a.user.id}/messages`);
    expect(history.body.messages.find((m: any) => m.id === fromB.message.id)).toMatchObject({ pinned: false, reactions: [] });
    expect(history.body.peerReadAt).toBeNull();
    expect(readsByB).toEqual([]);
    expect(reactionsByB).toEqual([]);
  });
});

describe('reactions', () => {
  const tooMany = { ok: false, error: 'Больше реакций на это сообщение поставить нельзя' };

  it('stop at a few emoji per user on one message; taking one away makes room again', async () => {
    const { b, sa, sb } = await dmPair();
    const msg = (await ack(sa, 'dm_send', { recipientId: b.user.id, content: 'реагируйте' })).message;
    const toggle = (emoji: string) => ack(sb, 'dm_reaction_toggle', { messageId: msg.id, emoji });
    for (let i = 0; i < REACTION_LIMITS.perUser; i++) expect((await toggle(`e${i}`)).ok).toBe(true);
    expect(await toggle('ещё')).toEqual(tooMany);
    expect((await toggle('e0')).reactions).toHaveLength(REACTION_LIMITS.perUser - 1);
    expect((await toggle('ещё')).ok).toBe(true);
  });

  it('stop at a bounded set of distinct emoji per message, while an emoji already there may still be added', async () => {
    const owner = await svc.person();
    const friends = [await svc.person(), await svc.person(), await svc.person(), await svc.person()];
    for (const f of friends) await befriend(svc.url, owner, f);
    const group = await svc.call(owner, 'POST', '/group-dms', { name: 'Реакции', memberIds: friends.map((f) => f.user.id) });
    const groupId = group.body.group?.id ?? group.body.id;
    const members = [owner, ...friends];
    const sockets = await Promise.all(members.map((m) => svc.sock(m)));
    const msg = (await ack(sockets[0]!, 'group_dm_send', { groupId, content: 'реагируйте' })).message;
    const toggle = (i: number, emoji: string) => ack(sockets[i]!, 'group_dm_reaction_toggle', { messageId: msg.id, emoji });
    for (let k = 0; k < REACTION_LIMITS.perMessage; k++) {
      expect((await toggle(Math.floor(k / REACTION_LIMITS.perUser), `g${k}`)).ok).toBe(true);
    }
    const last = members.length - 1;
    expect(await toggle(last, 'новая')).toEqual(tooMany);
    const joined = await toggle(last, 'g0');
    expect(joined.reactions).toHaveLength(REACTION_LIMITS.perMessage);
    expect(joined.reactions[0]).toEqual({ emoji: 'g0', count: 2, mine: true });
  });

  it('find the next place in their order through an index, not a scan of every reaction', () => {
    const plan = svc.service.db.prepare('EXPLAIN QUERY PLAN SELECT COALESCE(MAX(created_seq), 0) + 1 FROM reactions').all() as { detail: string }[];
    expect(plan.map((p) => p.detail).join(' ')).toMatch(/USING (COVERING )?INDEX reactions_seq/);
    const byUser = svc.service.db.prepare('EXPLAIN QUERY PLAN DELETE FROM reactions WHERE user_id = ?').all('someone') as { detail: string }[];
    expect(byUser.map((p) => p.detail).join(' ')).toMatch(/USING (COVERING )?INDEX reactions_user/);
  });
});

describe('writes on the realtime channel', () => {
  it('go through in a burst, then at a steady pace, and a flood beyond what may wait is refused', async () => {
    const { b, sa, sb } = await dmPair();
    const msg = (await ack(sa, 'dm_send', { recipientId: b.user.id, content: 'флуд' })).message;
    const flood = Array.from({ length: 60 }, () => ack(sb, 'dm_reaction_toggle', { messageId: msg.id, emoji: '🔥' }));
    const answers = await Promise.all(flood);
    const refused = answers.filter((r) => !r.ok);
    // The burst and the queue behind it pass, and a few more as the pace frees room while the flood arrives.
    const passed = answers.length - refused.length;
    expect(passed).toBeGreaterThanOrEqual(PACE.burst + PACE.maxWaiting);
    expect(passed).toBeLessThan(PACE.burst + PACE.maxWaiting + 10);
    expect(refused[0]).toEqual({ ok: false, error: 'Слишком много действий подряд — подождите немного' });
    // Someone else writes as usual meanwhile.
    expect((await ack(sa, 'dm_send', { recipientId: b.user.id, content: 'я не флужу' })).ok).toBe(true);
  });
});
