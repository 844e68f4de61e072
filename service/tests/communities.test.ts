import { describe, expect, it } from 'vitest';
import { next, serviceForFile, uploadFile, type Account } from './helpers.js';

const svc = serviceForFile('member');
const { person, sock, call } = svc;
const serversOf = async (acc: Account) => (await call(acc, 'GET', '/servers')).body.servers as any[];

async function community(owner: Account, name = 'Клуб') {
  const res = await call(owner, 'POST', '/servers', { name });
  expect(res.status).toBe(200);
  return res.body.server as { id: string };
}
async function join(owner: Account, serverId: string, ...others: Account[]) {
  const { body } = await call(owner, 'POST', `/servers/${serverId}/invites`, {});
  for (const o of others) expect((await call(o, 'POST', `/invites/${body.code}/join`, {})).status).toBe(200);
  return body.code as string;
}

describe('a community and its members', () => {
  it('is created with its owner and rooms, listed only for members, and joined by a code', async () => {
    const [a, b, stranger] = [await person(), await person(), await person()];
    const { id } = await community(a, '  Игровая компания ');
    const [mine] = await serversOf(a);
    expect(mine).toMatchObject({ id, name: 'Игровая компания', ownerId: a.user.id, onboardingEnabled: false, rules: '' });
    expect(mine.members).toEqual([expect.objectContaining({ id: a.user.id, role: 'owner', rulesAccepted: true })]);
    expect(mine.channels.map((c: any) => c.type).sort()).toEqual(['text', 'voice']);
    expect(await serversOf(stranger)).toEqual([]);

    const code = await join(a, id, b);
    const again = await call(b, 'POST', `/invites/${code}/join`, {});
    expect(again.body.server.id).toBe(id);
    const members = (await serversOf(a))[0].members;
    expect(members.map((m: any) => m.id)).toEqual([a.user.id, b.user.id]);
    // Co-members learn each other's presence, though they are neither friends nor conversation peers.
    expect(members[1]).toHaveProperty('lastSeenAt');
    expect(members[1]).toHaveProperty('statusText');
    expect((await call(stranger, 'POST', '/invites/nonsense/join', {})).body.error).toBe('Приглашение недействительно или истекло');
  });

  it('admits members, and only members, to its voice room and spatial room', async () => {
    const [a, b, stranger] = [await person(), await person(), await person()];
    const { id } = await community(a);
    await join(a, id, b);
    const [{ channels }] = await serversOf(a);
    const voice = channels.find((c: any) => c.type === 'voice').id as string;
    const text = channels.find((c: any) => c.type === 'text').id as string;
    const session = (who: Account, room: string) => call(who, 'GET', `/media/session?room=${encodeURIComponent(room)}`);
    const cases: Array<[string, Account, string, number]> = [
      ['the owner in the voice room', a, voice, 200],
      ['a member in the voice room', b, voice, 200],
      ['a member in the spatial room', b, `spatial:${id}`, 200],
      ['a stranger in the voice room', stranger, voice, 403],
      ['a stranger in the spatial room', stranger, `spatial:${id}`, 403],
      ['a text channel is no room', b, text, 404],
    ];
    for (const [name, who, room, status] of cases) expect([name, (await session(who, room)).status]).toEqual([name, status]);
    expect((await call(b, 'DELETE', `/servers/${id}/members/${b.user.id}`)).status).toBe(200);
    expect((await session(b, voice)).status).toBe(403);
  });

  it('spends an invite with a use limit, refuses an expired one, and refuses names outside 2 to 60 characters', async () => {
    const [a, b, c] = [await person(), await person(), await person()];
    const { id } = await community(a);
    const { body } = await call(a, 'POST', `/servers/${id}/invites`, { maxUses: 1, expiresIn: 3600 });
    expect((await call(b, 'POST', `/invites/${body.code}/join`, {})).status).toBe(200);
    const second = await call(c, 'POST', `/invites/${body.code}/join`, {});
    expect([second.status, second.body.error]).toEqual([410, 'Приглашение уже использовано максимальное число раз']);

    const timed = (await call(a, 'POST', `/servers/${id}/invites`, { maxUses: 0, expiresIn: 1800 })).body.code as string;
    const expiresAt = svc.service.db.prepare('SELECT expires_at FROM server_invites WHERE code = ?').get(timed) as { expires_at: string };
    expect(Date.parse(expiresAt.expires_at) - Date.now()).toBeGreaterThan(1790_000);
    svc.service.db.prepare('UPDATE server_invites SET expires_at = ? WHERE code = ?').run(new Date(Date.now() - 1000).toISOString(), timed);
    const late = await call(c, 'POST', `/invites/${timed}/join`, {});
    expect([late.status, late.body.error]).toEqual([410, 'Срок действия приглашения истёк']);
    for (const options of [{ maxUses: -1 }, { expiresIn: 604801 }, { maxUses: 1.5 }]) {
      expect((await call(a, 'POST', `/servers/${id}/invites`, options)).body.error).toBe('Некорректные параметры приглашения');
    }
    for (const name of ['x', ' y ', 'я'.repeat(61)]) {
      expect((await call(a, 'POST', '/servers', { name })).body.error).toBe('Название сообщества — от 2 до 60 символов');
    }
  });

  it('asks a member who joins under the rules check to accept them, and not those who joined before it', async () => {
    const [a, early, late] = [await person(), await person(), await person()];
    const { id } = await community(a);
    await join(a, id, early);
    expect((await call(a, 'PATCH', `/servers/${id}`, { onboardingEnabled: true, rules: '1. Будьте вежливы' })).status).toBe(200);
    await join(a, id, late);
    const standing = () => serversOf(a).then(([s]) => Object.fromEntries(s.members.map((m: any) => [m.id, m.rulesAccepted])));
    expect(await standing()).toEqual({ [a.user.id]: true, [early.user.id]: true, [late.user.id]: false });
    expect((await call(late, 'POST', `/servers/${id}/accept-rules`, {})).status).toBe(200);
    expect((await standing())[late.user.id]).toBe(true);
  });

  it('keeps a member who has the rules to accept from taking part on the wire, not only on the screen', async () => {
    const [a, early, late, moderator] = [await person(), await person(), await person(), await person()];
    const { id } = await community(a);
    await join(a, id, early);
    const topic = (await call(a, 'POST', `/servers/${id}/discussions`, { title: 'Знакомство', content: 'Привет всем' })).body.id;
    const post = (await call(a, 'POST', `/discussions/${topic}/posts`, { content: 'первый' })).body.post.id;
    expect((await call(a, 'PATCH', `/servers/${id}`, { onboardingEnabled: true, rules: 'Без спама' })).status).toBe(200);
    await join(a, id, late, moderator);
    svc.service.db.prepare(`UPDATE server_members SET role = 'moderator' WHERE user_id = ?`).run(moderator.user.id);
    const [{ channels }] = await serversOf(a);
    const voice = channels.find((c: any) => c.type === 'voice').id as string;
    const attempts = (who: Account) => [
      call(who, 'POST', `/servers/${id}/discussions`, { title: 'Реклама', content: 'купите' }),
      call(who, 'POST', `/discussions/${topic}/posts`, { content: 'купите' }),
      call(who, 'POST', `/posts/${post}/reactions`, { emoji: '👍' }),
      call(who, 'GET', `/media/session?room=${encodeURIComponent(voice)}`),
      call(who, 'GET', `/media/session?room=${encodeURIComponent(`spatial:${id}`)}`),
    ];
    const held = await Promise.all(attempts(late));
    expect(held.map((r) => r.status)).toEqual([403, 403, 403, 403, 403]);
    expect(held.slice(0, 3).map((r) => [r.body.error, r.body.code])).toEqual(Array(3).fill(['Сначала примите правила сообщества', 'rules_not_accepted']));
    // Those who joined before the check, and the staff, are not held; nor is the member once the rules are accepted.
    for (const who of [early, moderator]) expect((await Promise.all(attempts(who))).map((r) => r.status)).toEqual([200, 200, 200, 200, 200]);
    expect((await call(late, 'POST', `/servers/${id}/accept-rules`, {})).status).toBe(200);
    expect((await Promise.all(attempts(late))).map((r) => r.status)).toEqual([200, 200, 200, 200, 200]);
  });
  it('names to two users only the communities both belong to', async () => {
    const [a, b, c] = [await person(), await person(), await person()];
    const both = await community(a, 'Шахматы');
    await community(a, 'Только Анна');
    const theirs = await community(b, 'Бег');
    await join(a, both.id, b, c);
    await join(b, theirs.id, a);
    const common = async (who: Account, other: Account) => (await call(who, 'GET', `/dm/${other.user.id}/common-servers`)).body.servers;
    expect(await common(a, b)).toEqual([
      { id: theirs.id, name: 'Бег' },
      { id: both.id, name: 'Шахматы' },
    ]);
    expect(await common(b, a)).toEqual(await common(a, b));
    expect(await common(c, b)).toEqual([{ id: both.id, name: 'Шахматы' }]);
    expect((await call(a, 'GET', '/dm/nobody/common-servers')).status).toBe(404);
  });
});

describe('who may change a community', () => {
  it('refuses a stranger as if the community did not exist and a plain member with its text', async () => {
    const [a, member, stranger] = [await person(), await person(), await person()];
    const { id } = await community(a);
    await join(a, id, member);
    const requests: [string, string, unknown?][] = [
      ['PATCH', `/servers/${id}`, { name: 'Чужое' }],
      ['DELETE', `/servers/${id}`],
      ['DELETE', `/servers/${id}/members/${a.user.id}`],
    ];
    for (const [method, path, body] of requests) {
      const outsider = await call(stranger, method, path, body);
      expect([outsider.status, outsider.body.error]).toEqual([404, 'Сообщество не найдено']);
    }
    const expected = ['Недостаточно прав для управления сообществом', 'Удалить сообщество может только его владелец'];
    for (const [[method, path, body], text] of requests.slice(0, 2).map((r, i) => [r, expected[i]] as const)) {
      const plain = await call(member, method, path, body);
      expect([plain.status, plain.body.error]).toEqual([403, text]);
    }
    const kick = await call(member, 'DELETE', `/servers/${id}/members/${a.user.id}`);
    expect([kick.status, kick.body.error]).toEqual([403, 'Недостаточно прав для управления сообществом']);
    expect((await call(stranger, 'GET', `/servers/${id}/discussions`)).status).toBe(404);
    expect((await call(member, 'GET', `/servers/${id}/discussions`)).body).toEqual({ discussions: [] });
    expect((await serversOf(a))[0].name).toBe('Клуб');
  });

  it('tells members of a rename live; a leaver and the deleted community leave every list', async () => {
    const [a, b] = [await person(), await person()];
    const { id } = await community(a);
    await join(a, id, b);
    const bSock = await sock(b);
    const aSock = await sock(a);
    const renamed = next(bSock, 'server_updated');
    expect((await call(a, 'PATCH', `/servers/${id}`, { name: 'Новое имя', description: '' })).status).toBe(200);
    expect(await renamed).toEqual({ serverId: id, name: 'Новое имя', description: null });

    const owner = await call(a, 'DELETE', `/servers/${id}/members/${a.user.id}`);
    expect(owner.status).toBe(400);
    const changed = next(aSock, 'server_structure_changed');
    expect((await call(b, 'DELETE', `/servers/${id}/members/${b.user.id}`)).status).toBe(200);
    await changed;
    expect(await serversOf(b)).toEqual([]);
    expect((await serversOf(a))[0].members).toHaveLength(1);

    await join(a, id, b);
    const revoked = next(bSock, 'server_access_revoked');
    expect((await call(a, 'DELETE', `/servers/${id}`)).status).toBe(200);
    expect(await revoked).toEqual({ serverId: id });
    expect([await serversOf(a), await serversOf(b)]).toEqual([[], []]);
  });

  it('lets an administrator of the community remove a plain member, who is told, but not the owner', async () => {
    const [a, admin, plain] = [await person(), await person(), await person()];
    const { id } = await community(a);
    await join(a, id, admin, plain);
    svc.service.db.prepare(`UPDATE server_members SET role = 'admin' WHERE user_id = ?`).run(admin.user.id);
    const plainSock = await sock(plain);
    const kicked = next(plainSock, 'server_kicked');
    expect((await call(admin, 'DELETE', `/servers/${id}/members/${plain.user.id}`)).status).toBe(200);
    expect(await kicked).toEqual({ serverId: id });
    expect((await call(admin, 'DELETE', `/servers/${id}/members/${a.user.id}`)).body.error).toBe('Владельца нельзя исключить из сообщества');
    expect((await call(admin, 'DELETE', `/servers/${id}`)).status).toBe(403);
  });
});

describe('when an owner’s account goes', () => {
  it('the community passes to its administrator before older members, and one left empty goes with it', async () => {
    const [owner, early, admin] = [await person(), await person(), await person()];
    const shared = await community(owner, 'Общий');
    await community(owner, 'Только мой');
    await join(owner, shared.id, early, admin);
    svc.service.db.prepare(`UPDATE server_members SET role = 'admin' WHERE user_id = ?`).run(admin.user.id);
    const earlySock = await sock(early);
    const told = next(earlySock, 'server_structure_changed');
    expect((await call(owner, 'POST', '/auth/delete', { password: 'secret-pass' })).status).toBe(200);
    expect(await told).toEqual({ serverId: shared.id });
    const [left] = await serversOf(early);
    expect(left.ownerId).toBe(admin.user.id);
    expect(left.members.map((m: any) => [m.id, m.role])).toEqual([
      [early.user.id, 'member'],
      [admin.user.id, 'owner'],
    ]);
    expect(svc.service.db.prepare(`SELECT COUNT(*) AS n FROM servers WHERE name = 'Только мой'`).get()).toEqual({ n: 0 });
  });
});

describe('community images', () => {
  it('takes only the manager’s own uploaded images, shows them to members, and frees a replaced one', async () => {
    const [a, b, stranger] = [await person(), await person(), await person()];
    const { id } = await community(a);
    await join(a, id, b);
    const png = new Blob([Buffer.from('89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d4944415478da63f8cfc0f01f0005000201a1d8f1e90000000049454e44ae426082', 'hex')], { type: 'image/png' });
    const mine = (await uploadFile(svc.url, a.token, png, 'a.png')).body.url as string;
    const theirs = (await uploadFile(svc.url, stranger.token, png, 'b.png')).body.url as string;
    expect((await call(a, 'PATCH', `/servers/${id}`, { bannerUrl: theirs })).body.error).toBe('Аватар и обложка должны быть изображениями');
    expect((await call(a, 'PATCH', `/servers/${id}`, { avatarUrl: '../../etc/passwd' })).body.error).toBe('Некорректный адрес изображения');
    expect((await call(a, 'PATCH', `/servers/${id}`, { avatarUrl: mine })).status).toBe(200);
    const media = (acc: Account) => fetch(`${svc.url}${mine}?t=${acc.mediaToken}`).then((r) => r.status);
    expect([await media(b), await media(stranger)]).toEqual([200, 404]);
    expect((await call(a, 'PATCH', `/servers/${id}`, { avatarUrl: null })).status).toBe(200);
    expect(await media(a)).toBe(404);
  });
});
