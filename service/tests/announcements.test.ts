import { describe, expect, it } from 'vitest';
import { serviceForFile, type Account } from './helpers.js';

const svc = serviceForFile('reader');
const { person, call } = svc;

async function admin(): Promise<Account> {
  const root = await person('root');
  svc.service.db.prepare('UPDATE users SET is_admin = 1 WHERE id = ?').run(root.user.id);
  return root;
}
const publish = async (root: Account, title: string) =>
  (await call(root, 'POST', '/admin/announcements', { title, body: 'Текст' })).body.announcement as { id: string; createdAt: string };

describe('announcements seen', () => {
  it('keep each user their own seen time, later than what they saw and earlier than what came after', async () => {
    const [root, reader, other] = [await admin(), await person(), await person()];
    const first = await publish(root, 'Первое');
    expect((await call(reader, 'GET', '/announcements')).body).toMatchObject({ seenAt: null, announcements: [{ id: first.id }] });

    const seen = await call(reader, 'POST', '/announcements/seen', {});
    expect(Date.parse(seen.body.seenAt)).toBeGreaterThanOrEqual(Date.parse(first.createdAt));
    const second = await publish(root, 'Второе');
    expect(Date.parse(second.createdAt)).toBeGreaterThanOrEqual(Date.parse(seen.body.seenAt));

    const list = (await call(reader, 'GET', '/announcements')).body;
    expect(list.seenAt).toBe(seen.body.seenAt);
    expect(list.announcements.map((a: { id: string }) => a.id)).toEqual([second.id, first.id]);
    expect((await call(other, 'GET', '/announcements')).body.seenAt).toBeNull();
  });

  it('list the 20 newest', async () => {
    const root = await admin();
    const made = [];
    for (let i = 0; i < 21; i++) made.push(await publish(root, `№${i}`));
    const list = (await call(root, 'GET', '/announcements')).body.announcements as { id: string }[];
    expect(list.map((a) => a.id)).toEqual(made.slice(1).reverse().map((a) => a.id));
  });
});
