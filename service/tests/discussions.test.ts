import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it, vi } from 'vitest';
import { collect, next, serviceForFile, uploadFile, type Account } from './helpers.js';

const svc = serviceForFile('talker');
const { person, sock, call } = svc;
const setRole = (acc: Account, role: string) =>
  svc.service.db.prepare('UPDATE server_members SET role = ? WHERE user_id = ?').run(role, acc.user.id);

/** A community of `owner` that every one of `others` has joined. */
async function community(owner: Account, ...others: Account[]) {
  const { body } = await call(owner, 'POST', '/servers', { name: 'Клуб' });
  const id = body.server.id as string;
  const invite = await call(owner, 'POST', `/servers/${id}/invites`, {});
  for (const o of others) expect((await call(o, 'POST', `/invites/${invite.body.code}/join`, {})).status).toBe(200);
  return id;
}
async function topic(acc: Account, serverId: string, title = 'Тема', content = 'Первое сообщение', tags: string[] = []) {
  const res = await call(acc, 'POST', `/servers/${serverId}/discussions`, { title, content, tags });
  expect(res.status).toBe(200);
  return res.body.id as string;
}
const thread = async (acc: Account, id: string) => (await call(acc, 'GET', `/discussions/${id}`)).body.discussion;
async function postIn(acc: Account, id: string, content: string, parentId?: string) {
  const res = await call(acc, 'POST', `/discussions/${id}/posts`, { content, parentId });
  expect(res.status).toBe(200);
  return res.body.post as { id: string };
}

describe('discussions of a community', () => {
  it('are created with cleaned tags, listed with a preview and post count, and hidden from outsiders', async () => {
    const [a, b, stranger] = [await person(), await person(), await person()];
    const serverId = await community(a, b);
    const older = await topic(a, serverId, 'Старая', '');
    const id = await topic(a, serverId, '  Дизайн  ', '  Как вам новый вид?  ', [' ui ', 'идеи', 'ui', '']);

    const { discussions } = (await call(b, 'GET', `/servers/${serverId}/discussions`)).body;
    expect(discussions.map((d: any) => d.id)).toEqual([id, older]);
    expect(discussions[0]).toMatchObject({
      title: 'Дизайн',
      preview: 'Как вам новый вид?',
      tags: ['ui', 'идеи'],
      pinned: false,
      posts: 1,
      author: expect.objectContaining({ id: a.user.id }),
    });
    expect(discussions[1]).toMatchObject({ posts: 0 });
    expect(discussions[1]).not.toHaveProperty('preview');

    // Activity brings a topic to the top of the list.
    await postIn(b, older, 'оживим');
    expect((await call(a, 'GET', `/servers/${serverId}/discussions`)).body.discussions[0].id).toBe(older);

    expect((await call(stranger, 'GET', `/servers/${serverId}/discussions`)).status).toBe(404);
    expect((await call(stranger, 'GET', `/discussions/${id}`)).status).toBe(404);
    expect((await call(stranger, 'POST', `/discussions/${id}/posts`, { content: 'я тут' })).status).toBe(404);
  });

  it.each([
    ['an empty title', { title: '   ', content: 'x' }, 'Заголовок — от 1 до 120 символов'],
    ['a title over 120 characters', { title: 'я'.repeat(121), content: 'x' }, 'Заголовок — от 1 до 120 символов'],
    ['tags that are not a list', { title: 'Тема', tags: 'ui, идеи' }, 'Некорректные теги'],
  ])('refuses a topic with %s', async (_, body, error) => {
    const a = await person();
    const serverId = await community(a);
    const res = await call(a, 'POST', `/servers/${serverId}/discussions`, body);
    expect(res.status).toBe(400);
    expect(res.body.error).toBe(error);
    expect((await call(a, 'GET', `/servers/${serverId}/discussions`)).body.discussions).toEqual([]);
  });
});

describe('a thread', () => {
  it('keeps posts and answers to top-level posts only, and tells the members of activity', async () => {
    const [a, b, outsider] = [await person(), await person(), await person()];
    const serverId = await community(a, b);
    const id = await topic(a, serverId, 'Планы');
    const [first] = (await thread(a, id)).posts;

    const aSocket = await sock(a);
    const outsiderEvents = collect(await sock(outsider), 'discussion_activity');
    const authorEvents = collect(await sock(b), 'discussion_activity');
    const activity = next(aSocket, 'discussion_activity');
    const answer = await postIn(b, id, 'Согласен', first.id);
    expect(await activity).toEqual({ discussionId: id, serverId, title: 'Планы', authorId: b.user.id });

    const nested = await call(a, 'POST', `/discussions/${id}/posts`, { content: 'ответ на ответ', parentId: answer.id });
    expect(nested.status).toBe(400);
    expect(nested.body.error).toBe('Отвечать можно только на сообщения верхнего уровня');
    const elsewhere = await postIn(a, await topic(a, serverId, 'Другая'), 'там');
    expect((await call(a, 'POST', `/discussions/${id}/posts`, { content: 'x', parentId: elsewhere.id })).status).toBe(400);
    expect((await call(a, 'POST', `/discussions/${id}/posts`, { content: '   ' })).body.error).toBe('Пустое сообщение');

    const second = await postIn(a, id, 'Ещё мысль');
    const posts = (await thread(b, id)).posts;
    expect(posts.map((p: any) => [p.id, p.parentId])).toEqual([
      [first.id, undefined],
      [answer.id, first.id],
      [second.id, undefined],
    ]);
    expect(outsiderEvents).toEqual([]);
    // The author hears of the others' posts only, never of their own (events arrive in order).
    await vi.waitFor(() => expect(authorEvents).toHaveLength(3));
    expect(authorEvents.map((e: any) => e.authorId)).toEqual([a.user.id, a.user.id, a.user.id]);
  });

  it('toggles reactions per user and shows whose they are', async () => {
    const [a, b] = [await person(), await person()];
    const serverId = await community(a, b);
    const id = await topic(a, serverId);
    const [post] = (await thread(a, id)).posts;
    const react = (acc: Account, emoji: string) => call(acc, 'POST', `/posts/${post.id}/reactions`, { emoji });

    await react(a, '👍');
    await react(b, '👍');
    await react(b, '🔥');
    expect((await thread(a, id)).posts[0].reactions).toEqual([
      { emoji: '👍', count: 2, mine: true },
      { emoji: '🔥', count: 1, mine: false },
    ]);
    await react(b, '🔥');
    await react(a, '👍');
    expect((await thread(b, id)).posts[0].reactions).toEqual([{ emoji: '👍', count: 1, mine: true }]);
    expect((await react(a, '  ')).status).toBe(400);
  });

  it('carries one attachment that members may read, and frees it with the post', async () => {
    const [a, b, outsider] = [await person(), await person(), await person()];
    const serverId = await community(a, b);
    const id = await topic(a, serverId);
    const up = await uploadFile(svc.url, a.token, new Blob(['picture bytes'], { type: 'image/png' }), 'кадр.png');
    const res = await call(a, 'POST', `/discussions/${id}/posts`, { content: '', attachment: up.body });
    expect(res.body.post).toMatchObject({ attachmentUrl: up.body.url, attachmentName: 'кадр.png', attachmentType: 'image/png' });

    const fetchAs = (acc: Account) => fetch(`${svc.url}${up.body.url}?t=${encodeURIComponent(acc.mediaToken)}`);
    expect((await fetchAs(b)).status).toBe(200);
    expect((await fetchAs(outsider)).status).toBe(404);
    // Someone else's upload cannot be passed off as one's own attachment.
    const foreign = await uploadFile(svc.url, outsider.token, new Blob(['x'], { type: 'text/plain' }), 'a.txt');
    expect((await call(b, 'POST', `/discussions/${id}/posts`, { content: 'x', attachment: foreign.body })).status).toBe(400);

    expect((await call(a, 'DELETE', `/posts/${res.body.post.id}`)).status).toBe(200);
    expect(existsSync(join(svc.dataDir, 'uploads', up.body.url.split('/').pop()))).toBe(false);
  });
});

describe('moderation in discussions', () => {
  it('lets only authors and moderators delete, and only moderators pin', async () => {
    const [owner, author, member, moderator] = [await person(), await person(), await person(), await person()];
    const serverId = await community(owner, author, member, moderator);
    setRole(moderator, 'moderator');
    const id = await topic(author, serverId, 'Моя тема');
    const [first] = (await thread(author, id)).posts;
    const reply = await postIn(member, id, 'ответ', first.id);

    const refused = await call(member, 'DELETE', `/discussions/${id}`);
    expect(refused.status).toBe(403);
    expect(refused.body.error).toBe('Удалить может только автор или модератор');
    expect((await call(member, 'DELETE', `/posts/${first.id}`)).status).toBe(403);
    expect((await call(author, 'POST', `/discussions/${id}/pin`, {})).status).toBe(403);

    expect((await call(moderator, 'POST', `/discussions/${id}/pin`, {})).body).toEqual({ pinned: true });
    expect((await call(member, 'GET', `/servers/${serverId}/discussions`)).body.discussions[0].pinned).toBe(true);
    expect((await call(owner, 'POST', `/discussions/${id}/pin`, {})).body).toEqual({ pinned: false });

    // A top-level post goes with its answers.
    expect((await call(moderator, 'DELETE', `/posts/${first.id}`)).status).toBe(200);
    expect((await thread(member, id)).posts).toEqual([]);
    expect((await call(member, 'POST', `/posts/${reply.id}/reactions`, { emoji: '👍' })).status).toBe(404);

    expect((await call(author, 'DELETE', `/discussions/${id}`)).status).toBe(200);
    expect((await call(owner, 'GET', `/discussions/${id}`)).status).toBe(404);
  });

  it('drops the discussions of a deleted community with their files', async () => {
    const a = await person();
    const serverId = await community(a);
    const id = await topic(a, serverId);
    const up = await uploadFile(svc.url, a.token, new Blob(['doc'], { type: 'text/plain' }), 'план.txt');
    await call(a, 'POST', `/discussions/${id}/posts`, { content: 'файл', attachment: up.body });
    expect((await call(a, 'DELETE', `/servers/${serverId}`)).status).toBe(200);
    expect(svc.service.db.prepare('SELECT COUNT(*) AS n FROM discussion_posts WHERE discussion_id = ?').get(id)).toEqual({ n: 0 });
    expect((await call(a, 'GET', `/discussions/${id}`)).status).toBe(404);
    expect(existsSync(join(svc.dataDir, 'uploads', up.body.url.split('/').pop()))).toBe(false);
  });
});
