import type { Socket } from 'socket.io-client';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import {
  ack,
  api,
  befriend,
  collect,
  connect,
  next,
  refusal,
  register,
  sleep,
  startService,
  uploadFile,
  type Account,
  type Running,
} from './helpers.js';

let svc: Running;
let alice: Account;
let bob: Account;
let carol: Account;
const open: Socket[] = [];

const sock = async (acc: Account) => {
  const s = await connect(svc.url, acc.token);
  open.push(s);
  return s;
};

beforeAll(async () => {
  svc = await startService();
  alice = await register(svc.url, 'alice');
  bob = await register(svc.url, 'bob');
  carol = await register(svc.url, 'carol');
});
afterEach(() => {
  for (const s of open.splice(0)) s.close();
});
afterAll(async () => {
  await svc.stop();
});

describe('handshake', () => {
  it('refuses a missing or unknown token', async () => {
    expect((await refusal(svc.url, '')).message).toBe('Требуется вход');
    expect((await refusal(svc.url, 'forged-token')).message).toBe('Требуется вход');
  });

  it('drops the sockets of revoked tokens with the service-side reason, keeping the new session', async () => {
    const acc = await register(svc.url, 'revokee', 'revokee-1');
    const s = await sock(acc);
    const reason = next<string>(s, 'disconnect');
    const changed = await api(svc.url, 'POST', '/auth/change-password', {
      token: acc.token,
      body: { currentPassword: 'revokee-1', newPassword: 'revokee-2' },
    });
    expect(await reason).toBe('io server disconnect');
    expect((await refusal(svc.url, acc.token)).message).toBe('Требуется вход');
    const fresh = await sock({ ...acc, token: changed.body.token });
    expect(fresh.connected).toBe(true);
  });
});

describe('direct messages', () => {
  it('delivers a message to every device of both users and answers the sender', async () => {
    const a1 = await sock(alice);
    const a2 = await sock(alice);
    const b = await sock(bob);
    const seen = [next(a1, 'dm_message'), next(a2, 'dm_message'), next(b, 'dm_message')];
    const answer = await ack(a1, 'dm_send', { clientId: 'dm:1:abcdefgh', recipientId: bob.user.id, content: 'e2e:v1:xyz' });
    expect(answer.ok).toBe(true);
    expect(answer.message).toMatchObject({
      clientId: 'dm:1:abcdefgh',
      senderId: alice.user.id,
      recipientId: bob.user.id,
      content: 'e2e:v1:xyz',
      editedAt: null,
      deletedAt: null,
      reactions: [],
      pinned: false,
      replyTo: null,
    });
    expect(answer.message.sender.username).toBe('alice');
    for (const p of await Promise.all(seen)) expect(p.id).toBe(answer.message.id);
  });

  it('answers a repeated client id with the stored message and no second copy', async () => {
    const a = await sock(alice);
    const first = await ack(a, 'dm_send', { clientId: 'dm:2:samesame', recipientId: bob.user.id, content: 'once' });
    const again = await ack(a, 'dm_send', { clientId: 'dm:2:samesame', recipientId: bob.user.id, content: 'once' });
    expect(again.message.id).toBe(first.message.id);
    const n = svc.service.db.prepare("SELECT COUNT(*) AS n FROM dm_messages WHERE client_id = 'dm:2:samesame'").get() as any;
    expect(n.n).toBe(1);
  });

  it('lets only the sender edit or delete, and pushes the updates to both', async () => {
    const a = await sock(alice);
    const b = await sock(bob);
    const sent = await ack(a, 'dm_send', { clientId: 'dm:3:editme00', recipientId: bob.user.id, content: 'typo' });
    const id = sent.message.id;

    const foreign = await ack(b, 'dm_edit', { messageId: id, content: 'hijack' });
    expect(foreign).toEqual({ ok: false, error: 'Можно изменять только свои сообщения' });

    const updated = next(b, 'dm_message_updated');
    const edited = await ack(a, 'dm_edit', { messageId: id, content: 'fixed' });
    expect(edited.message.content).toBe('fixed');
    expect(edited.message.editedAt).toBeTruthy();
    expect((await updated).content).toBe('fixed');

    const deleted = await ack(a, 'dm_delete', { messageId: id });
    expect(deleted.message.deletedAt).toBeTruthy();
    expect(deleted.message.content).toBe('');
    expect(await ack(a, 'dm_edit', { messageId: id, content: 'back' })).toMatchObject({ ok: false, error: 'Сообщение удалено' });
  });

  it.each([
    ['not an object', 'hello', 'Некорректные данные'],
    ['no recipient', { clientId: 'dm:x', content: 'hi' }, 'Получатель не найден'],
    ['unknown recipient', { recipientId: 'nobody', content: 'hi' }, 'Получатель не найден'],
    ['content of the wrong type', { recipientId: 'BOB', content: 42 }, 'Некорректные данные'],
    ['empty text and no file', { recipientId: 'BOB', content: '   ' }, 'Пустое сообщение'],
    ['content too long', { recipientId: 'BOB', content: 'x'.repeat(16001) }, 'Сообщение слишком длинное'],
    ['an attachment not stored here', { recipientId: 'BOB', content: 'x', attachment: { url: 'https://evil/x', name: 'x', type: 'image/png', size: 1 } }, 'Некорректное вложение'],
    ['an attachment of the wrong shape', { recipientId: 'BOB', content: 'x', attachment: 'x' }, 'Некорректное вложение'],
    ['a reply to a message of another pair', { recipientId: 'BOB', content: 'x', replyToId: 'nope' }, 'Сообщение для ответа не найдено'],
    ['oneself as recipient', { recipientId: 'ALICE', content: 'x' }, 'Нельзя написать самому себе'],
  ])('refuses dm_send with %s', async (_name, payload, error) => {
    const a = await sock(alice);
    const resolved =
      typeof payload === 'object'
        ? JSON.parse(JSON.stringify(payload).replace('"BOB"', JSON.stringify(bob.user.id)).replace('"ALICE"', JSON.stringify(alice.user.id)))
        : payload;
    const before = (svc.service.db.prepare('SELECT COUNT(*) AS n FROM dm_messages').get() as any).n;
    expect(await ack(a, 'dm_send', resolved)).toEqual({ ok: false, error });
    expect((svc.service.db.prepare('SELECT COUNT(*) AS n FROM dm_messages').get() as any).n).toBe(before);
    expect(a.connected).toBe(true);
  });

  it('survives events without payload or acknowledgement', async () => {
    const a = await sock(alice);
    a.emit('dm_send');
    a.emit('dm_edit', null);
    a.emit('dm_delete', [1, 2]);
    a.emit('group_dm_send', { groupId: {} });
    a.emit('set_status', 5);
    expect(await ack(a, 'dm_delete')).toEqual({ ok: false, error: 'Некорректные данные' });
    expect((await api(svc.url, 'GET', '/health')).body).toEqual({ ok: true });
  });

  it('carries an uploaded attachment into the message', async () => {
    const a = await sock(alice);
    const up = await uploadFile(svc.url, alice.token, new Blob(['data']), 'notes.txt');
    const sent = await ack(a, 'dm_send', { clientId: 'dm:4:attach00', recipientId: bob.user.id, content: '', attachment: up.body });
    expect(sent.message).toMatchObject({ attachmentUrl: up.body.url, attachmentName: 'notes.txt', attachmentSize: 4 });
  });

  it('keeps a blocked pair from messaging either way', async () => {
    const x = await register(svc.url, 'blocker');
    const y = await register(svc.url, 'blocked');
    await api(svc.url, 'POST', `/blocks/${y.user.id}`, { token: x.token, body: {} });
    const sy = await sock(y);
    const sx = await sock(x);
    // Each side is told why: the blocked one that they were blocked, the blocker that the block is theirs.
    expect(await ack(sy, 'dm_send', { recipientId: x.user.id, content: 'hi' })).toEqual({
      ok: false,
      error: 'Пользователь заблокировал вас — сообщение не доставлено',
    });
    expect(await ack(sx, 'dm_send', { recipientId: y.user.id, content: 'hi' })).toEqual({
      ok: false,
      error: 'Вы заблокировали этого пользователя — разблокируйте его в настройках, чтобы написать',
    });
    const list = await api(svc.url, 'GET', '/blocks', { token: x.token });
    expect(list.body.blocked.map((u: any) => u.id)).toEqual([y.user.id]);
    await api(svc.url, 'DELETE', `/blocks/${y.user.id}`, { token: x.token });
    expect((await ack(sy, 'dm_send', { recipientId: x.user.id, content: 'hi' })).ok).toBe(true);
  });

  it('relays typing notices only to the addressee', async () => {
    const a = await sock(alice);
    const b = await sock(bob);
    const c = await sock(carol);
    const carolTyping = collect(c, 'dm_typing');
    const got = next(b, 'dm_typing');
    a.emit('dm_typing', { toUserId: bob.user.id });
    expect(await got).toEqual({ fromUserId: alice.user.id });
    await sleep(100);
    expect(carolTyping).toEqual([]);
  });

  it('toggles reactions with `mine` seen from each side', async () => {
    const a = await sock(alice);
    const b = await sock(bob);
    const sent = await ack(a, 'dm_send', { clientId: 'dm:5:react000', recipientId: bob.user.id, content: 'like me' });
    const pushedToAlice = next(a, 'dm_reactions_updated');
    const answer = await ack(b, 'dm_reaction_toggle', { messageId: sent.message.id, emoji: '👍' });
    expect(answer).toEqual({ ok: true, messageId: sent.message.id, reactions: [{ emoji: '👍', count: 1, mine: true }] });
    expect(await pushedToAlice).toEqual({ messageId: sent.message.id, reactions: [{ emoji: '👍', count: 1, mine: false }] });
    const off = await ack(b, 'dm_reaction_toggle', { messageId: sent.message.id, emoji: '👍' });
    expect(off.reactions).toEqual([]);
    const c = await sock(carol);
    expect((await ack(c, 'dm_reaction_toggle', { messageId: sent.message.id, emoji: '👍' })).ok).toBe(false);
  });

  it('gives every message of a history page its own reactions, in the order they first appeared, `mine` for the reader', async () => {
    const x = await register(svc.url, 'reactpage1');
    const y = await register(svc.url, 'reactpage2');
    const sx = await sock(x);
    const sy = await sock(y);
    const ids: string[] = [];
    for (let i = 1; i <= 3; i++) ids.push((await ack(sx, 'dm_send', { clientId: `dm:rp:${i}`, recipientId: y.user.id, content: `r${i}` })).message.id);
    const toggle = (s: Socket, messageId: string, emoji: string) => ack(s, 'dm_reaction_toggle', { messageId, emoji });
    await toggle(sy, ids[0]!, '🔥');
    await toggle(sx, ids[0]!, '👍');
    await toggle(sy, ids[0]!, '👍');
    await toggle(sx, ids[2]!, '🎉');

    const page = await api(svc.url, 'GET', `/dm/${x.user.id}/messages`, { token: y.token });
    expect(page.body.messages.map((m: any) => [m.content, m.reactions])).toEqual([
      ['r1', [{ emoji: '🔥', count: 1, mine: true }, { emoji: '👍', count: 2, mine: true }]],
      ['r2', []],
      ['r3', [{ emoji: '🎉', count: 1, mine: false }]],
    ]);
  });
});

describe('history, unread counts and read marks', () => {
  it('pages a history with limit, before, hasMore and nextCursor', async () => {
    const x = await register(svc.url, 'pager1');
    const y = await register(svc.url, 'pager2');
    const sx = await sock(x);
    const acks: any[] = [];
    for (let i = 1; i <= 5; i++) acks.push(await ack(sx, 'dm_send', { clientId: `dm:p:${i}`, recipientId: y.user.id, content: `m${i}` }));

    const first = await api(svc.url, 'GET', `/dm/${x.user.id}/messages?limit=2`, { token: y.token });
    expect(first.body.messages.map((m: any) => m.content)).toEqual(['m4', 'm5']);
    // A page names both parties but embeds only the sender; a single message (the answer to a send) embeds both.
    expect(first.body.messages[0]).toMatchObject({ senderId: x.user.id, recipientId: y.user.id, sender: { id: x.user.id, username: 'pager1' } });
    expect(first.body.messages[0]).not.toHaveProperty('recipient');
    expect(acks[0].message.recipient).toMatchObject({ id: y.user.id, username: 'pager2' });
    expect(first.body.hasMore).toBe(true);
    const second = await api(svc.url, 'GET', `/dm/${x.user.id}/messages?limit=2&before=${first.body.nextCursor}`, { token: y.token });
    expect(second.body.messages.map((m: any) => m.content)).toEqual(['m2', 'm3']);
    const last = await api(svc.url, 'GET', `/dm/${x.user.id}/messages?limit=2&before=${second.body.nextCursor}`, { token: y.token });
    expect(last.body.messages.map((m: any) => m.content)).toEqual(['m1']);
    expect(last.body.hasMore).toBe(false);
    expect(last.body.nextCursor).toBe('');

    const whole = await api(svc.url, 'GET', `/dm/${y.user.id}/messages`, { token: x.token });
    expect(whole.body.messages).toHaveLength(5);
    for (const q of ['limit=0', 'limit=abc', 'before=x1']) {
      expect((await api(svc.url, 'GET', `/dm/${y.user.id}/messages?${q}`, { token: x.token })).status).toBe(400);
    }
  });

  it('pages a conversation written from both sides, each message once and in order, whatever the page size', async () => {
    const x = await register(svc.url, 'pager3');
    const y = await register(svc.url, 'pager4');
    const z = await register(svc.url, 'pager5');
    const [sx, sy, sz] = [await sock(x), await sock(y), await sock(z)];
    // Runs of different lengths from each side, and a third person's message to one of them in between.
    const plan: Array<[typeof sx, string]> = [[sx, 'a1'], [sy, 'b1'], [sy, 'b2'], [sx, 'a2'], [sx, 'a3'], [sx, 'a4'], [sy, 'b3'], [sx, 'a5']];
    for (const [i, [from, text]] of plan.entries()) {
      await ack(from, 'dm_send', { clientId: `dm:both:${i}`, recipientId: from === sx ? y.user.id : x.user.id, content: text });
      if (i === 3) await ack(sz, 'dm_send', { clientId: 'dm:both:z', recipientId: x.user.id, content: 'elsewhere' });
    }
    const walk = async (viewer: { token: string }, peerId: string, limit: number) => {
      const seen: string[] = [];
      let cursor = '';
      for (;;) {
        const page = await api(svc.url, 'GET', `/dm/${peerId}/messages?limit=${limit}${cursor ? `&before=${cursor}` : ''}`, { token: viewer.token });
        seen.unshift(...page.body.messages.map((m: any) => m.content));
        if (!page.body.hasMore) return seen;
        cursor = page.body.nextCursor;
      }
    };
    const inOrder = plan.map(([, text]) => text);
    for (const limit of [1, 2, 3, 8, 50]) {
      expect(await walk(y, x.user.id, limit)).toEqual(inOrder);
      expect(await walk(x, y.user.id, limit)).toEqual(inOrder);
    }
  });

  it('counts unread messages, clears them on read and tells the sender', async () => {
    const x = await register(svc.url, 'reader1');
    const y = await register(svc.url, 'reader2');
    const sx = await sock(x);
    await ack(sx, 'dm_send', { clientId: 'dm:r:1', recipientId: y.user.id, content: 'one' });
    const two = await ack(sx, 'dm_send', { clientId: 'dm:r:2', recipientId: y.user.id, content: 'two' });
    expect((await api(svc.url, 'GET', '/unread', { token: y.token })).body).toEqual({ dms: { [x.user.id]: 2 } });
    expect((await api(svc.url, 'GET', '/unread', { token: x.token })).body).toEqual({ dms: {} });

    const conversations = await api(svc.url, 'GET', '/dm', { token: y.token });
    expect(conversations.body.conversations[0]).toMatchObject({ user: { id: x.user.id }, lastMessageId: two.message.id, lastContent: 'two' });

    const readEvent = next(sx, 'dm_read');
    expect((await api(svc.url, 'POST', '/read', { token: y.token, body: { kind: 'dm', refId: x.user.id } })).status).toBe(200);
    const mark = await readEvent;
    expect(mark.byUserId).toBe(y.user.id);
    expect((await api(svc.url, 'GET', '/unread', { token: y.token })).body).toEqual({ dms: {} });
    const page = await api(svc.url, 'GET', `/dm/${y.user.id}/messages`, { token: x.token });
    expect(page.body.peerReadAt).toBe(mark.at);
    expect((await api(svc.url, 'POST', '/read', { token: y.token, body: { kind: 'group', refId: x.user.id } })).status).toBe(400);
  });

  it('deletes a conversation for both and tells both', async () => {
    const x = await register(svc.url, 'deleter1');
    const y = await register(svc.url, 'deleter2');
    const sx = await sock(x);
    const sy = await sock(y);
    await ack(sx, 'dm_send', { clientId: 'dm:d:1', recipientId: y.user.id, content: 'bye' });
    const gone = next(sy, 'dm_conversation_deleted');
    await api(svc.url, 'DELETE', `/dm/${x.user.id}`, { token: y.token });
    expect(await gone).toEqual({ userId: x.user.id });
    expect((await api(svc.url, 'GET', '/dm', { token: x.token })).body.conversations).toEqual([]);
  });

  it('pins a message for both and lists it', async () => {
    const sx = await sock(alice);
    const sent = await ack(sx, 'dm_send', { clientId: 'dm:pin:1', recipientId: carol.user.id, content: 'pin me' });
    const pin = await api(svc.url, 'POST', `/dm/messages/${sent.message.id}/pin`, { token: carol.token, body: {} });
    expect(pin.body).toEqual({ pinned: true });
    const list = await api(svc.url, 'GET', `/dm/${alice.user.id}/pinned`, { token: carol.token });
    expect(list.body.messages.map((m: any) => m.id)).toEqual([sent.message.id]);
    expect((await api(svc.url, 'POST', `/dm/messages/${sent.message.id}/pin`, { token: bob.token, body: {} })).status).toBe(404);
  });

  it('a stated pin value is kept when repeated, so a stale unpin cannot pin again', async () => {
    const sx = await sock(alice);
    const sent = await ack(sx, 'dm_send', { clientId: 'dm:pin:2', recipientId: carol.user.id, content: 'pin twice' });
    const pin = (token: string, pinned: boolean) =>
      api(svc.url, 'POST', `/dm/messages/${sent.message.id}/pin`, { token, body: { pinned } });
    expect((await pin(alice.token, true)).body).toEqual({ pinned: true });
    expect((await pin(carol.token, true)).body).toEqual({ pinned: true });
    expect((await pin(alice.token, false)).body).toEqual({ pinned: false });
    expect((await pin(carol.token, false)).body).toEqual({ pinned: false });
  });
});

describe('presence and status', () => {
  it('announces who is online with status lines, and the last-seen time on leaving', async () => {
    const x = await register(svc.url, 'presence1');
    const y = await register(svc.url, 'presence2');
    await befriend(svc.url, x, y);
    const sy = await sock(y);
    const listed = new Promise<any[]>((resolve) => {
      sy.on('presence', (list: any[]) => {
        if (list.some((u) => u.id === x.user.id && u.statusText === '🎮 Играю')) resolve(list);
      });
    });
    const sx = await sock(x);
    expect(await ack(sx, 'set_status', { text: '  🎮 Играю  ' })).toEqual({ ok: true });
    await listed;
    expect(await ack(sx, 'set_status', { text: 'я'.repeat(81) })).toEqual({ ok: false, error: 'Статус — не длиннее 80 символов' });

    const lastSeen = next(sy, 'presence_last_seen');
    sx.close();
    const seen = await lastSeen;
    expect(seen.id).toBe(x.user.id);
    expect(Number.isNaN(Date.parse(seen.lastSeenAt))).toBe(false);
    const friends = await api(svc.url, 'GET', '/auth/me', { token: x.token });
    expect(friends.body.user).toMatchObject({ statusText: '🎮 Играю', lastSeenAt: seen.lastSeenAt });
  });
});

describe('friends, nicknames and favourites', () => {
  it('runs a request to friendship with events, then removal', async () => {
    const x = await register(svc.url, 'friend1');
    const y = await register(svc.url, 'friend2');
    const sy = await sock(y);
    const ring = next(sy, 'friend_request');
    const sent = await api(svc.url, 'POST', '/friends/requests', { token: x.token, body: { username: 'FRIEND2' } });
    expect(sent.body).toEqual({ status: 'pending' });
    await ring;
    const twice = await api(svc.url, 'POST', '/friends/requests', { token: x.token, body: { username: 'friend2' } });
    expect(twice.body.error).toBe('Заявка уже отправлена');

    const requests = await api(svc.url, 'GET', '/friends/requests', { token: y.token });
    expect(requests.body.outgoing).toEqual([]);
    expect(requests.body.incoming).toHaveLength(1);
    expect(requests.body.incoming[0].user.id).toBe(x.user.id);

    const update = next(sy, 'friend_update');
    await api(svc.url, 'POST', `/friends/requests/${requests.body.incoming[0].id}/accept`, { token: y.token, body: {} });
    await update;
    expect((await api(svc.url, 'GET', '/friends', { token: x.token })).body.friends.map((f: any) => f.id)).toEqual([y.user.id]);

    await api(svc.url, 'DELETE', `/friends/${y.user.id}`, { token: x.token });
    expect((await api(svc.url, 'GET', '/friends', { token: y.token })).body.friends).toEqual([]);
  });

  it.each([
    ['an unknown login', 'ghost_user', 404, 'Пользователь не найден'],
    ['oneself', 'alice', 400, 'Нельзя добавить в друзья самого себя'],
  ])('refuses a friend request to %s', async (_n, username, status, error) => {
    const res = await api(svc.url, 'POST', '/friends/requests', { token: alice.token, body: { username } });
    expect(res.status).toBe(status);
    expect(res.body.error).toBe(error);
  });

  it('asking someone who already asked makes both friends at once', async () => {
    const x = await register(svc.url, 'mutual1');
    const y = await register(svc.url, 'mutual2');
    await api(svc.url, 'POST', '/friends/requests', { token: x.token, body: { username: 'mutual2' } });
    const back = await api(svc.url, 'POST', '/friends/requests', { token: y.token, body: { username: 'mutual1' } });
    expect(back.body).toEqual({ status: 'accepted' });
    const reqs = await api(svc.url, 'GET', '/friends/requests', { token: x.token });
    expect(reqs.body).toEqual({ incoming: [], outgoing: [] });
  });

  it('stores nicknames up to 32 characters and removes them with an empty text', async () => {
    const set = await api(svc.url, 'POST', '/friends/nickname', { token: alice.token, body: { userId: bob.user.id, nickname: ' Бобби ' } });
    expect(set.status).toBe(200);
    expect((await api(svc.url, 'GET', '/friends/nicknames', { token: alice.token })).body.nicknames).toEqual({ [bob.user.id]: 'Бобби' });
    const long = await api(svc.url, 'POST', '/friends/nickname', { token: alice.token, body: { userId: bob.user.id, nickname: 'я'.repeat(33) } });
    expect(long.status).toBe(400);
    await api(svc.url, 'POST', '/friends/nickname', { token: alice.token, body: { userId: bob.user.id, nickname: '' } });
    expect((await api(svc.url, 'GET', '/friends/nicknames', { token: alice.token })).body.nicknames).toEqual({});
  });

  it('keeps favourites and tells the other devices', async () => {
    const s = await sock(alice);
    const told = next(s, 'favorites_update');
    await api(svc.url, 'POST', `/favorites/${bob.user.id}`, { token: alice.token, body: {} });
    await told;
    await api(svc.url, 'POST', `/favorites/${bob.user.id}`, { token: alice.token, body: {} });
    expect((await api(svc.url, 'GET', '/favorites', { token: alice.token })).body.favorites).toEqual([bob.user.id]);
    await api(svc.url, 'DELETE', `/favorites/${bob.user.id}`, { token: alice.token });
    expect((await api(svc.url, 'GET', '/favorites', { token: alice.token })).body.favorites).toEqual([]);
    expect((await api(svc.url, 'POST', '/favorites/..%2Fx', { token: alice.token, body: {} })).status).toBe(400);
  });
});

describe('group conversations', () => {
  it('creates a group of friends, delivers messages to members only, and counts unread', async () => {
    const owner = await register(svc.url, 'gowner');
    const m1 = await register(svc.url, 'gmember1');
    const m2 = await register(svc.url, 'gmember2');
    const outsider = await register(svc.url, 'goutsider');
    await befriend(svc.url, owner, m1);
    await befriend(svc.url, owner, m2);

    const notFriend = await api(svc.url, 'POST', '/group-dms', { token: owner.token, body: { name: 'Поход', memberIds: [m1.user.id, outsider.user.id] } });
    expect(notFriend.body.error).toBe('Добавлять в группу можно только друзей');
    const badName = await api(svc.url, 'POST', '/group-dms', { token: owner.token, body: { name: 'x', memberIds: [m1.user.id] } });
    expect(badName.body.error).toBe('Название группы — от 2 до 50 символов');

    const s1 = await sock(m1);
    const told = next(s1, 'group_dm_update');
    const created = await api(svc.url, 'POST', '/group-dms', { token: owner.token, body: { name: 'Поход', memberIds: [m1.user.id, m2.user.id] } });
    expect(created.status).toBe(200);
    const groupId = created.body.group.id;
    expect(await told).toEqual({ groupId });

    const so = await sock(owner);
    const sOut = await sock(outsider);
    const outsiderSaw = collect(sOut, 'group_dm_message');
    const arrived = next(s1, 'group_dm_message');
    const sent = await ack(so, 'group_dm_send', { groupId, content: 'Привет всем', clientId: 'groupdm:1:aaaaaaaa' });
    expect(sent.ok).toBe(true);
    expect(sent.message).toMatchObject({ groupId, content: 'Привет всем', senderId: owner.user.id });
    expect((await arrived).id).toBe(sent.message.id);

    const list = await api(svc.url, 'GET', '/group-dms', { token: m2.token });
    expect(list.body.groups[0]).toMatchObject({ id: groupId, name: 'Поход', ownerId: owner.user.id, unreadCount: 1 });
    expect(list.body.groups[0].members.map((m: any) => m.id).sort()).toEqual([owner.user.id, m1.user.id, m2.user.id].sort());
    expect(list.body.groups[0].lastMessage.id).toBe(sent.message.id);
    await api(svc.url, 'POST', `/group-dms/${groupId}/read`, { token: m2.token, body: {} });
    expect((await api(svc.url, 'GET', '/group-dms', { token: m2.token })).body.groups[0].unreadCount).toBe(0);

    expect(await ack(sOut, 'group_dm_send', { groupId, content: 'let me in' })).toEqual({
      ok: false,
      error: 'Групповой чат не найден или вы больше не участник.',
    });
    expect((await api(svc.url, 'GET', `/group-dms/${groupId}/messages`, { token: outsider.token })).status).toBe(404);
    const history = await api(svc.url, 'GET', `/group-dms/${groupId}/messages?limit=50`, { token: m1.token });
    expect(history.body.messages.map((m: any) => m.content)).toEqual(['Привет всем']);
    expect(outsiderSaw).toEqual([]);

    const pinned = await ack(s1, 'group_dm_pin_toggle', { messageId: sent.message.id });
    expect(pinned.message.pinned).toBe(true);
    expect((await ack(s1, 'group_dm_pin_toggle', { messageId: sent.message.id, pinned: true })).message.pinned).toBe(true);
    expect((await ack(s1, 'group_dm_pin_toggle', { messageId: sent.message.id, pinned: false })).message.pinned).toBe(false);
    expect((await ack(s1, 'group_dm_pin_toggle', { messageId: sent.message.id, pinned: false })).message.pinned).toBe(false);
    await ack(s1, 'group_dm_pin_toggle', { messageId: sent.message.id, pinned: true });
    expect((await ack(s1, 'group_dm_delete', { messageId: sent.message.id })).error).toBe('Можно изменять только свои сообщения');

    // The owner leaves: the longest-standing member takes over.
    await api(svc.url, 'POST', `/group-dms/${groupId}/leave`, { token: owner.token, body: {} });
    const after = await api(svc.url, 'GET', '/group-dms', { token: m1.token });
    expect(after.body.groups[0].ownerId).toBe(m1.user.id);
    expect((await api(svc.url, 'GET', '/group-dms', { token: owner.token })).body.groups).toEqual([]);
  });

  it('holds at most 10 members and lets only the owner manage', async () => {
    const owner = await register(svc.url, 'bigowner');
    const friends: Account[] = [];
    for (let i = 0; i < 10; i++) {
      const f = await register(svc.url, `bigfriend${i}`);
      await befriend(svc.url, owner, f);
      friends.push(f);
    }
    const tooMany = await api(svc.url, 'POST', '/group-dms', { token: owner.token, body: { name: 'Все', memberIds: friends.map((f) => f.user.id) } });
    expect(tooMany.body.error).toBe('В группе может быть не больше 10 участников');
    const created = await api(svc.url, 'POST', '/group-dms', { token: owner.token, body: { name: 'Девять', memberIds: friends.slice(0, 9).map((f) => f.user.id) } });
    const groupId = created.body.group.id;
    expect(created.body.group.members).toHaveLength(10);
    const add = await api(svc.url, 'POST', `/group-dms/${groupId}/members`, { token: owner.token, body: { memberIds: [friends[9]!.user.id] } });
    expect(add.body.error).toBe('В группе может быть не больше 10 участников');

    const rename = await api(svc.url, 'PATCH', `/group-dms/${groupId}`, { token: friends[0]!.token, body: { name: 'Моя' } });
    expect(rename.status).toBe(403);
    expect(rename.body.error).toBe('Это может сделать только создатель группы');
    await api(svc.url, 'DELETE', `/group-dms/${groupId}/members/${friends[0]!.user.id}`, { token: owner.token });
    expect((await api(svc.url, 'GET', '/group-dms', { token: friends[0]!.token })).body.groups).toEqual([]);
    const badAvatar = await api(svc.url, 'PATCH', `/group-dms/${groupId}`, { token: owner.token, body: { avatarUrl: 'javascript:x' } });
    expect(badAvatar.status).toBe(400);
    await api(svc.url, 'DELETE', `/group-dms/${groupId}`, { token: owner.token });
    expect((await api(svc.url, 'GET', '/group-dms', { token: friends[1]!.token })).body.groups).toEqual([]);
  });

  it('a newcomer reads the history; a removed member is told and can no longer read, post, react or pin', async () => {
    const [owner, stays, goes, late] = await Promise.all(['rmowner', 'rmstays', 'rmgoes', 'rmlate'].map((n) => register(svc.url, n)));
    for (const f of [stays, goes, late]) await befriend(svc.url, owner, f);
    const groupId = (await api(svc.url, 'POST', '/group-dms', { token: owner.token, body: { name: 'Клуб', memberIds: [stays.user.id, goes.user.id] } })).body
      .group.id as string;
    const [so, sg] = [await sock(owner), await sock(goes)];
    const first = (await ack(so, 'group_dm_send', { groupId, content: 'до вас', clientId: 'groupdm:rm:1' })).message;

    // Only the owner manages, whatever the request.
    for (const [method, path, body] of [
      ['POST', `/group-dms/${groupId}/members`, { memberIds: [late.user.id] }],
      ['DELETE', `/group-dms/${groupId}/members/${stays.user.id}`, undefined],
      ['DELETE', `/group-dms/${groupId}`, undefined],
    ] as const) {
      const res = await api(svc.url, method, path, { token: goes.token, body });
      expect([res.status, res.body.error]).toEqual([403, 'Это может сделать только создатель группы']);
    }
    // An owner can only add friends, and removes only members.
    const stranger = await api(svc.url, 'POST', `/group-dms/${groupId}/members`, { token: owner.token, body: { memberIds: [carol.user.id] } });
    expect(stranger.body.error).toBe('Добавлять в группу можно только друзей');

    const toldLate = next(await sock(late), 'group_dm_update');
    expect((await api(svc.url, 'POST', `/group-dms/${groupId}/members`, { token: owner.token, body: { memberIds: [late.user.id] } })).status).toBe(200);
    expect(await toldLate).toEqual({ groupId });
    const lateView = await api(svc.url, 'GET', `/group-dms/${groupId}/messages?limit=50`, { token: late.token });
    expect(lateView.body.messages.map((m: { id: string }) => m.id)).toEqual([first.id]);
    expect((await api(svc.url, 'GET', '/group-dms', { token: late.token })).body.groups[0].unreadCount).toBe(0);

    const toldGone = next(sg, 'group_dm_update');
    expect((await api(svc.url, 'DELETE', `/group-dms/${groupId}/members/${goes.user.id}`, { token: owner.token })).status).toBe(200);
    expect(await toldGone).toEqual({ groupId });
    const gone = 'Групповой чат не найден или вы больше не участник.';
    expect((await api(svc.url, 'GET', `/group-dms/${groupId}/messages`, { token: goes.token })).body.error).toBe(gone);
    expect((await api(svc.url, 'POST', `/group-dms/${groupId}/read`, { token: goes.token, body: {} })).status).toBe(404);
    expect((await ack(sg, 'group_dm_send', { groupId, content: 'я ещё тут?', clientId: 'groupdm:rm:2' })).error).toBe(gone);
    expect((await ack(sg, 'group_dm_reaction_toggle', { messageId: first.id, emoji: '👍' })).ok).toBe(false);
    expect((await ack(sg, 'group_dm_pin_toggle', { messageId: first.id })).ok).toBe(false);
    // The removed member hears nothing more from the group.
    const heard = collect(sg, 'group_dm_message');
    await ack(so, 'group_dm_send', { groupId, content: 'после', clientId: 'groupdm:rm:3' });
    await ack(sg, 'set_status', { text: '' }); // a round trip: anything pushed to it earlier has arrived
    expect(heard).toEqual([]);
  });
});

describe('community views before communities exist', () => {
  it('answers empty lists and an unknown community', async () => {
    expect((await api(svc.url, 'GET', '/servers', { token: alice.token })).body).toEqual({ servers: [] });
    expect((await api(svc.url, 'GET', '/search?q=привет', { token: alice.token })).body).toEqual({ results: [] });
    expect((await api(svc.url, 'GET', '/events/upcoming', { token: alice.token })).body).toEqual({ events: [] });
    const d = await api(svc.url, 'GET', '/servers/abc/discussions', { token: alice.token });
    expect(d.status).toBe(404);
    expect(d.body.error).toBe('Сообщество не найдено');
    expect((await api(svc.url, 'GET', '/search?q=x')).status).toBe(401);
  });
});
