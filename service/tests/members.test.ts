import { beforeAll, describe, expect, it } from 'vitest';
import { api, befriend, next, serviceForFile, type Account } from './helpers.js';

const svc = serviceForFile('crew');
const { person, sock, call } = svc;
const sql = (text: string, ...args: unknown[]) => svc.service.db.prepare(text).run(...args);
const row = (text: string, ...args: unknown[]) => svc.service.db.prepare(text).get(...args) as Record<string, any> | undefined;

const roleOf = (serverId: string, acc: Account) =>
  row('SELECT role FROM server_members WHERE server_id = ? AND user_id = ?', serverId, acc.user.id)?.role as string | undefined;
const ownerOf = (serverId: string) => row('SELECT owner_id FROM servers WHERE id = ?', serverId)!.owner_id as string;
const restriction = (table: 'server_mutes' | 'server_bans', serverId: string, acc: Account) =>
  row(`SELECT ends_at FROM ${table} WHERE server_id = ? AND user_id = ?`, serverId, acc.user.id);
/** Moves the end of a mute or ban into the past, as if its term had run out. */
const runOut = (table: 'server_mutes' | 'server_bans', serverId: string, acc: Account) =>
  sql(`UPDATE ${table} SET ends_at = ? WHERE server_id = ? AND user_id = ?`, new Date(Date.now() - 1000).toISOString(), serverId, acc.user.id);

async function community(owner: Account, name = 'Клуб') {
  const res = await call(owner, 'POST', '/servers', { name });
  expect(res.status).toBe(200);
  return res.body.server.id as string;
}
async function inviteCode(owner: Account, serverId: string) {
  return (await call(owner, 'POST', `/servers/${serverId}/invites`, {})).body.code as string;
}
async function joinAll(owner: Account, serverId: string, ...others: Account[]) {
  const code = await inviteCode(owner, serverId);
  for (const o of others) expect((await call(o, 'POST', `/invites/${code}/join`, {})).status).toBe(200);
  return code;
}
const grant = (serverId: string, acc: Account, role: string) =>
  sql('UPDATE server_members SET role = ? WHERE server_id = ? AND user_id = ?', role, serverId, acc.user.id);

describe('rank rules', () => {
  // One cast shared by every case; each case gets a community of its own, filled straight in the database.
  type Seat = 'owner' | 'admin' | 'admin2' | 'moderator' | 'moderator2' | 'member' | 'member2' | 'siteAdmin';
  const seats: Seat[] = ['owner', 'admin', 'admin2', 'moderator', 'moderator2', 'member', 'member2', 'siteAdmin'];
  const cast = {} as Record<Seat, Account>;
  const seatRole = (seat: Seat) => (seat === 'siteAdmin' ? 'member' : seat.replace('2', ''));

  beforeAll(async () => {
    for (const seat of seats) cast[seat] = await person(seat.toLowerCase());
    sql('UPDATE users SET is_admin = 1 WHERE id = ?', cast.siteAdmin.user.id);
  });

  async function staffed(): Promise<string> {
    const id = await community(cast.owner);
    for (const seat of seats.filter((s) => s !== 'owner')) {
      sql(
        `INSERT INTO server_members (server_id, user_id, role, rules_accepted, joined_at) VALUES (?, ?, ?, 1, ?)`,
        id,
        cast[seat].user.id,
        seatRole(seat),
        new Date().toISOString(),
      );
    }
    return id;
  }

  const actors = ['owner', 'admin', 'moderator', 'member', 'siteAdmin'] as const;
  const targetRoles = ['owner', 'admin', 'moderator', 'member'] as const;
  /** The target of a role: someone other than the actor wherever the role has two holders. */
  const targetFor = (actor: Seat, role: (typeof targetRoles)[number]): Seat =>
    role === 'owner' ? 'owner' : actor === role || (actor === 'siteAdmin' && role === 'member') ? (`${role}2` as Seat) : role;

  interface Action {
    name: string;
    /** Per actor, the answer for targets owner, admin, moderator, member: y 200, n 403, b 400. */
    expected: Record<(typeof actors)[number], string>;
    before?: (serverId: string, target: Account) => void;
    send: (serverId: string, actor: Account, target: Account, targetRole: string) => Promise<{ status: number }>;
    /** Whether the change took place. */
    done: (serverId: string, target: Account, actor: Account, targetRole: string) => boolean;
  }
  const punitive = { owner: 'nyyy', admin: 'nnyy', moderator: 'nnny', member: 'nnnn', siteAdmin: 'nnnn' };
  const managing = { owner: 'nyyy', admin: 'nyyy', moderator: 'nnnn', member: 'nnnn', siteAdmin: 'nyyy' };
  const member = (serverId: string, t: Account) => roleOf(serverId, t) !== undefined;
  const newRole = (targetRole: string) => (targetRole === 'member' ? 'moderator' : 'member');
  const actions: Action[] = [
    {
      name: 'mute',
      expected: punitive,
      send: (s, a, t) => call(a, 'POST', `/servers/${s}/members/${t.user.id}/mute`, { reason: 'флуд', duration: 30 }),
      done: (s, t) => restriction('server_mutes', s, t) !== undefined,
    },
    {
      name: 'unmute',
      expected: punitive,
      before: (s, t) =>
        sql(`INSERT INTO server_mutes (server_id, user_id, created_by, created_at) VALUES (?, ?, 'x', ?)`, s, t.user.id, '2026-01-01T00:00:00Z'),
      send: (s, a, t) => call(a, 'POST', `/servers/${s}/members/${t.user.id}/unmute`, {}),
      done: (s, t) => restriction('server_mutes', s, t) === undefined,
    },
    {
      name: 'kick',
      expected: punitive,
      send: (s, a, t) => call(a, 'POST', `/servers/${s}/members/${t.user.id}/kick`, { reason: '' }),
      done: (s, t) => !member(s, t),
    },
    {
      name: 'ban',
      expected: punitive,
      send: (s, a, t) => call(a, 'POST', `/servers/${s}/members/${t.user.id}/ban`, { reason: 'спам' }),
      done: (s, t) => !member(s, t) && restriction('server_bans', s, t) !== undefined,
    },
    {
      name: 'set role',
      expected: managing,
      send: (s, a, t, role) => call(a, 'POST', `/servers/${s}/members/${t.user.id}/role`, { role: newRole(role) }),
      done: (s, t, _a, role) => roleOf(s, t) === newRole(role),
    },
    {
      name: 'remove',
      expected: { ...managing, owner: 'byyy' },
      send: (s, a, t) => call(a, 'DELETE', `/servers/${s}/members/${t.user.id}`),
      done: (s, t) => !member(s, t),
    },
    {
      name: 'transfer',
      expected: { owner: 'byyy', admin: 'nnnn', moderator: 'nnnn', member: 'nnnn', siteAdmin: 'nnnn' },
      send: (s, a, t) => call(a, 'POST', `/servers/${s}/transfer-owner`, { newOwnerId: t.user.id }),
      done: (s, t) => ownerOf(s) === t.user.id && t.user.id !== cast.owner.user.id,
    },
  ];
  const statusOf = { y: 200, n: 403, b: 400 } as Record<string, number>;

  it.each(actions.map((a) => [a.name, a] as const))('%s: every role on every role', async (_name, action) => {
    const outcomes: string[] = [];
    const wanted: string[] = [];
    for (const actor of actors) {
      for (const [i, targetRole] of targetRoles.entries()) {
        const serverId = await staffed();
        const target = cast[targetFor(actor, targetRole)];
        action.before?.(serverId, target);
        const res = await action.send(serverId, cast[actor], target, targetRole);
        const code = action.expected[actor][i];
        outcomes.push(`${actor} → ${targetRole}: ${res.status} ${action.done(serverId, target, cast[actor], targetRole) ? 'changed' : 'unchanged'}`);
        wanted.push(`${actor} → ${targetRole}: ${statusOf[code]} ${code === 'y' ? 'changed' : 'unchanged'}`);
      }
    }
    expect(outcomes).toEqual(wanted);
  });
});

describe('moderation', () => {
  it('names the rule a refusal breaks, and refuses bad requests and unknown members', async () => {
    const [owner, mod, plain, outsider] = [await person(), await person(), await person(), await person()];
    const id = await community(owner);
    await joinAll(owner, id, mod, plain);
    grant(id, mod, 'moderator');
    const path = (who: Account, what: string) => `/servers/${id}/members/${who.user.id}/${what}`;
    const cases: [string, Account, string, string, unknown, number, string][] = [
      ['a moderator on the owner', mod, 'POST', path(owner, 'kick'), { reason: '' }, 403, 'Нельзя модерировать участника с такой же или более высокой ролью'],
      ['a plain member', plain, 'POST', path(mod, 'mute'), { reason: '' }, 403, 'Модерировать участников могут только модераторы и администраторы'],
      ['oneself', mod, 'POST', path(mod, 'mute'), { reason: '' }, 403, 'Нельзя применить это к самому себе'],
      ['a moderator changing roles', mod, 'POST', path(plain, 'role'), { role: 'moderator' }, 403, 'Недостаточно прав для управления сообществом'],
      ['the owner’s role', owner, 'POST', path(owner, 'role'), { role: 'admin' }, 403, 'Роль владельца изменить нельзя'],
      ['a transfer by a non-owner', mod, 'POST', `/servers/${id}/transfer-owner`, { newOwnerId: plain.user.id }, 403, 'Передать права владельца может только владелец'],
      ['an unknown role', owner, 'POST', path(plain, 'role'), { role: 'owner' }, 400, 'Некорректная роль'],
      ['a zero term', mod, 'POST', path(plain, 'mute'), { reason: '', duration: 0 }, 400, 'Срок — целое число минут от 1 до 525600'],
      ['a fractional term', mod, 'POST', path(plain, 'ban'), { reason: '', duration: 1.5 }, 400, 'Срок — целое число минут от 1 до 525600'],
      ['a long reason', mod, 'POST', path(plain, 'kick'), { reason: 'я'.repeat(201) }, 400, 'Причина — не больше 200 символов'],
      ['no new owner', owner, 'POST', `/servers/${id}/transfer-owner`, {}, 400, 'Не указан новый владелец'],
      ['a non-member target', mod, 'POST', path(outsider, 'mute'), { reason: '' }, 404, 'Пользователь не состоит в сообществе'],
      ['a non-member as new owner', owner, 'POST', `/servers/${id}/transfer-owner`, { newOwnerId: outsider.user.id }, 404, 'Пользователь не состоит в сообществе'],
      ['an outsider acting', outsider, 'POST', path(plain, 'mute'), { reason: '' }, 404, 'Сообщество не найдено'],
    ];
    for (const [name, who, method, p, body, status, error] of cases) {
      const res = await call(who, method, p, body);
      expect([name, res.status, res.body.error]).toEqual([name, status, error]);
    }
    expect(row('SELECT COUNT(*) AS n FROM server_audit WHERE server_id = ?', id)!.n).toBe(0);
  });

  it('keeps a muted member from posting until unmuted, and a term that has run out no longer blocks', async () => {
    const [owner, mod, talker] = [await person(), await person(), await person()];
    const id = await community(owner);
    await joinAll(owner, id, mod, talker);
    grant(id, mod, 'moderator');
    const topic = (await call(owner, 'POST', `/servers/${id}/discussions`, { title: 'Тема', content: 'Привет' })).body.id as string;
    const firstPost = (await call(owner, 'GET', `/discussions/${topic}`)).body.discussion.posts[0].id as string;
    const attempts = () =>
      Promise.all([
        call(talker, 'POST', `/servers/${id}/discussions`, { title: 'Моя тема' }),
        call(talker, 'POST', `/discussions/${topic}/posts`, { content: 'ответ' }),
        call(talker, 'POST', `/posts/${firstPost}/reactions`, { emoji: '👍' }),
      ]).then((all) => all.map((r) => [r.status, r.body.error ?? null, r.body.code ?? null]));
    const refusedWith = (text: string) => Array(3).fill([403, text, 'muted']);
    const allowed = Array(3).fill([200, null, null]);

    expect((await call(mod, 'POST', `/servers/${id}/members/${talker.user.id}/mute`, { reason: 'флуд' })).status).toBe(200);
    expect(await attempts()).toEqual(refusedWith('Вы в муте в этом сообществе и не можете писать, пока мут не снимут'));
    // Leaving and coming back by a code does not shed a mute.
    expect((await call(talker, 'DELETE', `/servers/${id}/members/${talker.user.id}`)).status).toBe(200);
    await joinAll(owner, id, talker);
    expect((await attempts())[1]).toEqual([403, 'Вы в муте в этом сообществе и не можете писать, пока мут не снимут', 'muted']);
    expect((await call(mod, 'POST', `/servers/${id}/members/${talker.user.id}/unmute`, {})).status).toBe(200);
    expect(await attempts()).toEqual(allowed);

    expect((await call(mod, 'POST', `/servers/${id}/members/${talker.user.id}/mute`, { reason: '', duration: 90 })).status).toBe(200);
    expect(await attempts()).toEqual(refusedWith('Вы в муте в этом сообществе и не можете писать ещё 1 ч 30 мин'));
    runOut('server_mutes', id, talker);
    expect(await attempts()).toEqual(allowed);
    // An unmute after the term ran out finds nothing to lift and logs nothing.
    expect((await call(mod, 'POST', `/servers/${id}/members/${talker.user.id}/unmute`, {})).status).toBe(200);
    const actions = (await call(owner, 'GET', `/servers/${id}/audit`)).body.auditLogs.map((e: any) => e.action);
    expect(actions).toEqual(['mute', 'unmute', 'mute']);
  });

  it('keeps a banned user out of the invite code until the ban ends, while a kicked one may come back', async () => {
    const [owner, banned, kicked, later] = [await person(), await person(), await person(), await person()];
    const id = await community(owner);
    const code = await joinAll(owner, id, banned, kicked);
    const bannedSock = await sock(banned);
    const gone = Promise.all([next(bannedSock, 'server_kicked'), next(bannedSock, 'server_access_revoked')]);
    expect((await call(owner, 'POST', `/servers/${id}/members/${banned.user.id}/ban`, { reason: 'спам', duration: 60 })).status).toBe(200);
    expect(await gone).toEqual([{ serverId: id }, { serverId: id }]);
    expect((await call(banned, 'GET', '/servers')).body.servers).toEqual([]);
    expect((await call(owner, 'POST', `/servers/${id}/members/${kicked.user.id}/kick`, { reason: 'остынь' })).status).toBe(200);

    const rejoin = await call(banned, 'POST', `/invites/${code}/join`, {});
    expect([rejoin.status, rejoin.body]).toEqual([403, { error: 'Вы заблокированы в этом сообществе ещё на 1 ч', code: 'community_banned' }]);
    // A new code does not help, nor does a manager adding them back.
    expect((await call(banned, 'POST', `/invites/${await inviteCode(owner, id)}/join`, {})).status).toBe(403);
    await befriend(svc.url, owner, later);
    await befriend(svc.url, owner, banned);
    const added = await call(owner, 'POST', `/servers/${id}/members`, { memberIds: [later.user.id, banned.user.id] });
    expect([added.status, added.body.error]).toEqual([403, `Пользователь ${banned.user.username} заблокирован в этом сообществе`]);
    expect(roleOf(id, later)).toBeUndefined();
    expect((await call(kicked, 'POST', `/invites/${code}/join`, {})).status).toBe(200);

    runOut('server_bans', id, banned);
    expect((await call(banned, 'POST', `/invites/${code}/join`, {})).status).toBe(200);

    sql(`UPDATE server_members SET role = 'moderator' WHERE server_id = ? AND user_id = ?`, id, kicked.user.id);
    const forever = await call(kicked, 'POST', `/servers/${id}/members/${banned.user.id}/ban`, { reason: '' });
    expect(forever.status).toBe(200);
    expect((await call(banned, 'POST', `/invites/${code}/join`, {})).body.error).toBe('Вы заблокированы в этом сообществе');

    // Lifting a ban is a manager's matter; the moderator who gave it cannot, the owner can.
    const bans = (await call(owner, 'GET', `/servers/${id}/bans`)).body.bans as any[];
    expect(bans.map((b) => [b.user.id, b.until])).toEqual([[banned.user.id, null]]);
    expect((await call(kicked, 'POST', `/servers/${id}/members/${banned.user.id}/unban`, {})).status).toBe(403);
    expect((await call(owner, 'POST', `/servers/${id}/members/${banned.user.id}/unban`, {})).status).toBe(200);
    const again = await call(owner, 'POST', `/servers/${id}/members/${banned.user.id}/unban`, {});
    expect([again.status, again.body.error]).toEqual([404, 'Пользователь не заблокирован в этом сообществе']);
    expect((await call(banned, 'POST', `/invites/${code}/join`, {})).status).toBe(200);
    const log = (await call(owner, 'GET', `/servers/${id}/audit`)).body.auditLogs as any[];
    expect(log.map((e) => e.action)).toEqual(['unban', 'ban', 'kick', 'ban']);
  });

  it('lets managers add existing users, skipping members, and tells everyone in it', async () => {
    const [owner, friend, already, stranger] = [await person(), await person(), await person(), await person()];
    const id = await community(owner);
    await joinAll(owner, id, already);
    await befriend(svc.url, owner, friend);
    // Only friends: a member sees the others' presence, so nobody is put beside strangers unasked.
    const unasked = await call(owner, 'POST', `/servers/${id}/members`, { memberIds: [friend.user.id, stranger.user.id] });
    expect([unasked.status, unasked.body.error]).toEqual([403, 'Добавить в сообщество можно только своих друзей']);
    expect(roleOf(id, stranger)).toBeUndefined();
    const friendSock = await sock(friend);
    const alreadySock = await sock(already);
    const told = Promise.all([next(friendSock, 'server_structure_changed'), next(alreadySock, 'server_structure_changed')]);
    const unknown = await call(owner, 'POST', `/servers/${id}/members`, { memberIds: [friend.user.id, 'no-such-user'] });
    expect([unknown.status, unknown.body.error]).toEqual([404, 'Пользователь не найден']);
    expect((await call(owner, 'POST', `/servers/${id}/members`, { memberIds: 'всех' })).status).toBe(400);
    expect((await call(already, 'POST', `/servers/${id}/members`, { memberIds: [friend.user.id] })).status).toBe(403);
    expect((await call(owner, 'POST', `/servers/${id}/members`, { memberIds: [friend.user.id, already.user.id, owner.user.id] })).status).toBe(200);
    expect(await told).toEqual([{ serverId: id }, { serverId: id }]);
    const [mine] = (await call(friend, 'GET', '/servers')).body.servers;
    expect(mine.members.map((m: any) => [m.id, m.role])).toEqual([
      [owner.user.id, 'owner'],
      [already.user.id, 'member'],
      [friend.user.id, 'member'],
    ]);
  });

  it('hands ownership over, making the old owner an administrator', async () => {
    const [owner, heir] = [await person(), await person()];
    const id = await community(owner);
    await joinAll(owner, id, heir);
    const told = next(await sock(heir), 'server_structure_changed');
    expect((await call(owner, 'POST', `/servers/${id}/transfer-owner`, { newOwnerId: heir.user.id })).status).toBe(200);
    expect(await told).toEqual({ serverId: id });
    const [s] = (await call(owner, 'GET', '/servers')).body.servers;
    expect([s.ownerId, s.members.map((m: any) => m.role)]).toEqual([heir.user.id, ['admin', 'owner']]);
    // The former owner now ranks below the heir.
    const back = await call(owner, 'POST', `/servers/${id}/transfer-owner`, { newOwnerId: owner.user.id });
    expect(back.status).toBe(403);
    expect((await call(owner, 'POST', `/servers/${id}/members/${heir.user.id}/kick`, { reason: '' })).status).toBe(403);
    expect((await call(heir, 'POST', `/servers/${id}/members/${owner.user.id}/kick`, { reason: '' })).status).toBe(200);
  });
});

describe('the community log', () => {
  it('records each step with who acted, on whom and how, newest first, for managers only', async () => {
    const named = async (username: string, displayName: string) => {
      const res = await api(svc.url, 'POST', '/auth/register', { body: { username, password: 'secret-pass', displayName } });
      return res.body as Account;
    };
    const [owner, mod, talker] = [await named('logowner', 'Ольга'), await named('logmod', 'Борис'), await person('plain')];
    const id = await community(owner);
    await joinAll(owner, id, mod, talker);
    const step = async (who: Account, path: string, body: unknown, method = 'POST') =>
      expect((await call(who, method, `/servers/${id}${path}`, body)).status).toBe(200);
    await step(owner, `/members/${mod.user.id}/role`, { role: 'moderator' });
    await step(mod, `/members/${talker.user.id}/mute`, { reason: 'флуд', duration: 1500 });
    await step(mod, `/members/${talker.user.id}/unmute`, {});
    await step(mod, `/members/${talker.user.id}/kick`, { reason: '' });
    await joinAll(owner, id, talker);
    await step(owner, `/members/${talker.user.id}/ban`, { reason: 'спам' });
    await step(owner, `/transfer-owner`, { newOwnerId: mod.user.id });

    const res = await call(owner, 'GET', `/servers/${id}/audit`);
    expect(res.status).toBe(200);
    const entries = res.body.auditLogs as any[];
    const t = talker.user.username;
    expect(entries.map((e) => [e.adminName, e.action, e.targetName, e.details ?? null])).toEqual([
      ['Ольга', 'change_role', 'Борис', 'Новая роль: Владелец (передача прав владельца)'],
      ['Ольга', 'ban', t, 'Причина: спам. Срок: бессрочно'],
      ['Борис', 'kick', t, null],
      ['Борис', 'unmute', t, null],
      ['Борис', 'mute', t, 'Причина: флуд. Срок: 1 дн. 1 ч'],
      ['Ольга', 'change_role', 'Борис', 'Новая роль: Модератор'],
    ]);
    expect(entries[1]).toEqual({ id: expect.any(String), action: 'ban', adminName: 'Ольга', targetId: talker.user.id, targetName: t, details: 'Причина: спам. Срок: бессрочно', createdAt: expect.any(String) });
    const times = entries.map((e) => Date.parse(e.createdAt));
    expect(times).toEqual([...times].sort((a, b) => b - a));

    const [plain, stranger] = [await person(), await person()];
    await joinAll(owner, id, plain);
    grant(id, plain, 'moderator');
    const refused = await call(plain, 'GET', `/servers/${id}/audit`);
    expect([refused.status, refused.body.error]).toEqual([403, 'Недостаточно прав для управления сообществом']);
    expect((await call(stranger, 'GET', `/servers/${id}/audit`)).status).toBe(404);
    // The old owner, now an administrator, still reads it.
    expect((await call(owner, 'GET', `/servers/${id}/audit`)).body.auditLogs).toHaveLength(6);
  });

  it('keeps the latest 100 entries', async () => {
    const [owner, target] = [await person(), await person()];
    const id = await community(owner);
    await joinAll(owner, id, target);
    const insert = svc.service.db.prepare(
      `INSERT INTO server_audit (id, server_id, action, admin_id, admin_name, target_id, target_name, details, created_at)
       VALUES (?, ?, 'mute', ?, 'x', ?, 'y', ?, ?)`,
    );
    for (let i = 0; i < 105; i++) insert.run(`e${i}`, id, owner.user.id, target.user.id, `№${i}`, new Date().toISOString());
    const entries = (await call(owner, 'GET', `/servers/${id}/audit`)).body.auditLogs as any[];
    expect([entries.length, entries[0].details, entries[99].details]).toEqual([100, '№104', '№5']);
  });
});
