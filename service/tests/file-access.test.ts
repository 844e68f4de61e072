import { existsSync } from 'node:fs';
import { join } from 'node:path';
import type { Socket } from 'socket.io-client';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { ack, api, befriend, connect, register, startService, uploadFile, type Account, type Running } from './helpers.js';

let svc: Running;
let alice: Account;
let bob: Account;
let carol: Account;
const open: Socket[] = [];
const QUOTA = 100;

beforeAll(async () => {
  svc = await startService({ uploadQuotaBytes: QUOTA });
  [alice, bob, carol] = await Promise.all(['alice', 'bob', 'carol'].map((n) => register(svc.url, n)));
  await befriend(svc.url, alice, bob);
  await befriend(svc.url, alice, carol);
});
afterEach(() => {
  for (const s of open.splice(0)) s.close();
});
afterAll(async () => {
  await svc.stop();
});

const sock = async (who: Account) => {
  const s = await connect(svc.url, who.token);
  open.push(s);
  return s;
};
const upload = async (who: Account, text = 'x', name = 'a.png', type = 'image/png') => {
  const res = await uploadFile(svc.url, who.token, new Blob([text], { type }), name);
  expect(res.status).toBe(200);
  return res.body as { url: string; name: string; type: string; size: number };
};
/** The status `who` gets for the file, through their own media token. */
const fetchAs = async (who: Account, url: string) => (await fetch(`${svc.url}${url}?t=${encodeURIComponent(who.mediaToken)}`)).status;
const stored = (url: string) => ({
  row: svc.service.db.prepare('SELECT 1 FROM files WHERE stored_name = ?').get(url.slice('/uploads/'.length)) !== undefined,
  bytes: existsSync(join(svc.dataDir, 'uploads', url.slice('/uploads/'.length))),
});
const sendDm = async (from: Account, to: Account, attachment: object) =>
  ack(await sock(from), 'dm_send', { clientId: `dm:${Math.random()}`, recipientId: to.user.id, content: '', attachment });
const newGroup = async (owner: Account, members: Account[]) =>
  (await api(svc.url, 'POST', '/group-dms', { token: owner.token, body: { name: 'Файлы', memberIds: members.map((m) => m.user.id) } })).body
    .group.id as string;
/** Frees the quota of the shared accounts between cases. */
const wipe = () => {
  svc.service.db.exec('DELETE FROM dm_messages; DELETE FROM group_dms; UPDATE users SET avatar_url = NULL; DELETE FROM files');
};
afterEach(wipe);

describe('who may open an uploaded file', () => {
  it('its uploader, and the participants of the conversation or group whose message or avatar uses it', async () => {
    const file = await upload(alice);
    expect([await fetchAs(alice, file.url), await fetchAs(bob, file.url)]).toEqual([200, 404]);

    expect((await sendDm(alice, bob, file)).ok).toBe(true);
    expect([await fetchAs(bob, file.url), await fetchAs(carol, file.url)]).toEqual([200, 404]);

    const inGroup = await upload(alice, 'g');
    const group = await newGroup(alice, [carol]);
    expect((await ack(await sock(alice), 'group_dm_send', { groupId: group, content: '', attachment: inGroup, clientId: 'groupdm:1' })).ok).toBe(true);
    expect([await fetchAs(carol, inGroup.url), await fetchAs(bob, inGroup.url)]).toEqual([200, 404]);

    const groupAvatar = await upload(alice, 'ga');
    expect((await api(svc.url, 'PATCH', `/group-dms/${group}`, { token: alice.token, body: { avatarUrl: groupAvatar.url } })).status).toBe(200);
    expect([await fetchAs(carol, groupAvatar.url), await fetchAs(bob, groupAvatar.url)]).toEqual([200, 404]);

    await api(svc.url, 'POST', `/group-dms/${group}/leave`, { token: carol.token, body: {} });
    expect([await fetchAs(carol, inGroup.url), await fetchAs(carol, groupAvatar.url)]).toEqual([404, 404]);

    // A user's avatar belongs to the public user record.
    const avatar = await upload(bob, 'av');
    await api(svc.url, 'POST', '/auth/avatar', { token: bob.token, body: { url: avatar.url } });
    expect(await fetchAs(carol, avatar.url)).toBe(200);
  });

  it('nobody can attach or show as an avatar a file they may not open', async () => {
    const secret = await upload(alice);
    expect(await sendDm(bob, carol, secret)).toEqual({ ok: false, error: 'Некорректное вложение' });
    const avatar = await api(svc.url, 'POST', '/auth/avatar', { token: bob.token, body: { url: secret.url } });
    expect(avatar.body.error).toBe('Аватар должен быть изображением');
    const group = await newGroup(bob, []);
    const groupAvatar = await api(svc.url, 'PATCH', `/group-dms/${group}`, { token: bob.token, body: { avatarUrl: secret.url } });
    expect(groupAvatar.body.error).toBe('Аватар должен быть изображением');
    expect(await fetchAs(carol, secret.url)).toBe(404);
  });
});

describe('a file goes with its last reference', () => {
  const cases: [string, (file: { url: string }) => Promise<void>][] = [
    [
      'message deletion',
      async (file) => {
        const sent = await sendDm(alice, bob, file);
        expect((await ack(await sock(alice), 'dm_delete', { messageId: sent.message.id })).ok).toBe(true);
      },
    ],
    [
      'conversation deletion',
      async (file) => {
        await sendDm(alice, bob, file);
        await api(svc.url, 'DELETE', `/dm/${alice.user.id}`, { token: bob.token });
      },
    ],
    [
      'group deletion',
      async (file) => {
        const group = await newGroup(alice, [bob]);
        await ack(await sock(bob), 'group_dm_send', { groupId: group, content: 'см.', clientId: 'groupdm:x' });
        await ack(await sock(alice), 'group_dm_send', { groupId: group, content: '', attachment: file, clientId: 'groupdm:y' });
        await api(svc.url, 'PATCH', `/group-dms/${group}`, { token: alice.token, body: { avatarUrl: file.url } });
        await api(svc.url, 'DELETE', `/group-dms/${group}`, { token: alice.token });
      },
    ],
    [
      'a new avatar',
      async (file) => {
        await api(svc.url, 'POST', '/auth/avatar', { token: alice.token, body: { url: file.url } });
        await api(svc.url, 'POST', '/auth/avatar', { token: alice.token, body: { url: null } });
      },
    ],
  ];
  it.each(cases)('%s', async (_name, drop) => {
    const file = await upload(alice);
    await drop(file);
    expect(stored(file.url)).toEqual({ row: false, bytes: false });
  });

  it('a file used twice stays until both uses are gone', async () => {
    const file = await upload(alice);
    const first = await sendDm(alice, bob, file);
    await sendDm(alice, carol, file);
    await ack(await sock(alice), 'dm_delete', { messageId: first.message.id });
    expect(stored(file.url)).toEqual({ row: true, bytes: true });
    expect(await fetchAs(carol, file.url)).toBe(200);
    await api(svc.url, 'DELETE', `/dm/${carol.user.id}`, { token: alice.token });
    expect(stored(file.url)).toEqual({ row: false, bytes: false });
  });

  it('account deletion takes its conversations’ files, its avatar and its unused uploads, not what a group still shows', async () => {
    const dave = await register(svc.url, 'dave');
    await befriend(svc.url, dave, bob);
    const [inDm, avatar, unused, inGroup] = [await upload(dave, '1'), await upload(dave, '2'), await upload(dave, '3'), await upload(dave, '4')];
    await sendDm(dave, bob, inDm);
    await api(svc.url, 'POST', '/auth/avatar', { token: dave.token, body: { url: avatar.url } });
    const group = await newGroup(dave, [bob]);
    await ack(await sock(dave), 'group_dm_send', { groupId: group, content: '', attachment: inGroup, clientId: 'groupdm:d' });
    for (const s of open.splice(0)) s.close();

    expect((await api(svc.url, 'POST', '/auth/delete', { token: dave.token, body: { password: 'secret-pass' } })).status).toBe(200);
    for (const f of [inDm, avatar, unused]) expect(stored(f.url)).toEqual({ row: false, bytes: false });
    expect(await fetchAs(bob, inGroup.url)).toBe(200);
  });
});

describe('opening a file outside the app', () => {
  it('hands a single-use address without the media token, for those who may read the file and while their session lives', async () => {
    const file = await upload(alice, 'договор', 'contract.bin', 'application/octet-stream');
    const link = async (who: Account) => api(svc.url, 'POST', `${file.url}/link`, { token: who.token, body: {} });
    const first = await link(alice);
    expect(first.body.url).toMatch(new RegExp(`^${svc.url}${file.url}\\?once=[\\w-]{40,}$`));
    expect(first.body.url).not.toContain(alice.mediaToken);
    const opened = await fetch(first.body.url);
    expect([opened.status, await opened.text()]).toEqual([200, 'договор']);
    expect(opened.headers.get('cache-control')).toBe('no-store');
    const again = await fetch(first.body.url);
    expect([again.status, (await again.json()).error]).toEqual([403, 'Ссылка на файл недействительна или уже использована']);

    // Someone who may not read the file gets no address; one for another file opens nothing here.
    expect((await link(bob)).status).toBe(404);
    const other = await upload(alice, 'другое', 'other.bin', 'application/octet-stream');
    const swapped = (await api(svc.url, 'POST', `${other.url}/link`, { token: alice.token, body: {} })).body.url.replace(other.url, file.url);
    expect((await fetch(swapped)).status).toBe(403);

    // An address outlives neither the sign-in that asked for it.
    const device = (await api(svc.url, 'POST', '/auth/login', { body: { username: 'alice', password: 'secret-pass' } })).body.token;
    const pending = (await api(svc.url, 'POST', `${file.url}/link`, { token: device, body: {} })).body.url;
    await api(svc.url, 'POST', '/auth/logout', { token: device, body: {} });
    expect((await fetch(pending)).status).toBe(403);
  });
});

describe('upload quota', () => {
  it('refuses what does not fit, leaves nothing behind, and frees the room when a file goes', async () => {
    const first = await upload(alice, 'a'.repeat(60));
    const over = await uploadFile(svc.url, alice.token, new Blob(['b'.repeat(60)]), 'b.bin');
    expect(over.status).toBe(413);
    expect(over.body.error).toBe('Место для ваших файлов закончилось (1 МБ). Удалите ненужные сообщения с файлами');
    expect(svc.service.db.prepare('SELECT COUNT(*) AS n FROM files').get()).toEqual({ n: 1 });
    // What fits exactly is taken; after that not one byte more.
    await upload(alice, 'e'.repeat(QUOTA - 60));
    const full = await uploadFile(svc.url, alice.token, new Blob(['f']), 'f.bin');
    expect([full.status, full.body.error]).toEqual([413, over.body.error]);
    expect(svc.service.db.prepare('SELECT COUNT(*) AS n FROM files').get()).toEqual({ n: 2 });
    // Others keep their own room.
    await upload(bob, 'c'.repeat(60));

    const sent = await sendDm(alice, bob, first);
    await ack(await sock(alice), 'dm_delete', { messageId: sent.message.id });
    await upload(alice, 'd'.repeat(55));
  });

  it('an upload never used is dropped after a day and stops counting', async () => {
    const old = await upload(alice, 'a'.repeat(60));
    svc.service.db.prepare("UPDATE files SET created_at = '2000-01-01T00:00:00.000Z'").run();
    await upload(alice, 'b'.repeat(60));
    expect(stored(old.url)).toEqual({ row: false, bytes: false });
  });
});

describe('uploads nobody comes back for', () => {
  it('go after their day on a timer, while used ones stay; guests together have a bounded share', async () => {
    const GUEST_TOTAL = 150;
    const other = await startService({ uploadQuotaBytes: QUOTA, guestUploadTotalBytes: GUEST_TOTAL, unusedUploadSweepMs: 50 });
    try {
      const guest = async () => (await api(other.url, 'POST', '/auth/guest', { body: { password: 'guest-pass-1' } })).body as Account;
      const put = (who: Account, bytes: number) => uploadFile(other.url, who.token, new Blob(['g'.repeat(bytes)], { type: 'image/png' }), 'g.png');
      const [g1, g2, g3] = [await guest(), await guest(), await guest()];
      // Each guest is within their own quota, but the guests together are not.
      expect((await put(g1, 80)).status).toBe(200);
      const g2File = (await put(g2, 60)).body;
      const full = await put(g3, 60);
      expect([full.status, full.body.error]).toEqual([413, 'Место для файлов гостевых аккаунтов закончилось. Закрепите аккаунт, чтобы отправлять файлы']);
      const member = await register(other.url, 'member');
      expect((await put(member, 60)).status).toBe(200);

      // A day later, with nobody uploading again, the sweep frees what was never used; an avatar stays.
      const avatar = (await put(g3, 5)).body;
      expect((await api(other.url, 'POST', '/auth/avatar', { token: g3.token, body: { url: avatar.url } })).status).toBe(200);
      other.service.db.prepare("UPDATE files SET created_at = '2000-01-01T00:00:00.000Z'").run();
      const rows = () => other.service.db.prepare('SELECT stored_name FROM files').all().map((r: any) => `/uploads/${r.stored_name}`);
      await expect.poll(rows, { timeout: 10_000 }).toEqual([avatar.url]);
      expect(existsSync(join(other.dataDir, 'uploads', g2File.url.slice('/uploads/'.length)))).toBe(false);
      expect((await put(g3, 60)).status).toBe(200);
    } finally {
      await other.stop();
    }
  });
});
