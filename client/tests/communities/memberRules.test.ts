import { describe, expect, it } from 'vitest';
import { auditRows } from '../../core/api/catalogue';
import type { AuditEntry, Community, Member, MemberRole } from '../../core/api/records';
import {
  auditSummary,
  auditWording,
  memberCountLine,
  memberMenu,
  orderedMembers,
  parseDuration,
  roleCounts,
} from '../../communities/members/memberRules';

const m = (id: string, role?: MemberRole | 'vip', displayName = ''): Member =>
  ({ id, username: id, displayName, avatarUrl: null, ...(role ? { role } : {}) }) as Member;

// Owner "own", admins "adm" and "adm2", moderators "mod" and "mod2", plain members "mem" and "bare" (no role),
// and "svc", a plain member who administers the whole service.
const club: Community = {
  id: 's1',
  name: 'Клуб',
  ownerId: 'own',
  members: [m('own', 'owner'), m('adm', 'admin'), m('adm2', 'admin'), m('mod', 'moderator'), m('mod2', 'moderator'), m('mem', 'member'), m('bare'), m('svc', 'member')],
};
const viewer = (id: string) => (id === 'svc' ? { id, isAdmin: true } : { id });
const labels = (viewerId: string, target: string) =>
  memberMenu(club, viewer(viewerId), club.members!.find((x) => x.id === target)!).map((e) => (e.separated ? `| ${e.label}` : e.label));

const PUNISH = ['Замутить', 'Снять мут', 'Кикнуть', 'Забанить'];

describe('the row menu', () => {
  it.each([
    // The owner's row and one's own row never have a menu.
    ['own', 'own', []],
    ['adm', 'own', []],
    ['mod', 'mod', []],
    // Plain members neither manage nor moderate.
    ['mem', 'bare', []],
    ['bare', 'mem', []],
    // A moderator punishes plain members only, with no role items and no leading line.
    ['mod', 'mem', PUNISH],
    ['mod', 'bare', PUNISH],
    ['mod', 'mod2', []],
    ['mod', 'adm', []],
    // An admin changes roles of anyone but the owner; punishes lower ranks; removes equals.
    ['adm', 'adm2', ['Сделать модератором', 'Снять роль', '| Удалить из сообщества']],
    ['adm', 'mod', ['Сделать администратором', 'Снять роль', `| ${PUNISH[0]}`, ...PUNISH.slice(1)]],
    ['adm', 'mem', ['Сделать администратором', 'Сделать модератором', `| ${PUNISH[0]}`, ...PUNISH.slice(1)]],
    ['adm', 'bare', ['Сделать администратором', 'Сделать модератором', `| ${PUNISH[0]}`, ...PUNISH.slice(1)]],
    // The owner also transfers ownership, first.
    ['own', 'adm', ['Передать права владельца', 'Сделать модератором', 'Снять роль', `| ${PUNISH[0]}`, ...PUNISH.slice(1)]],
    // A service administrator holding a plain role manages but outranks nobody: removal, never punishment.
    ['svc', 'mem', ['Сделать администратором', 'Сделать модератором', '| Удалить из сообщества']],
    ['svc', 'adm', ['Сделать модератором', 'Снять роль', '| Удалить из сообщества']],
  ])('%s on %s', (who, target, expected) => {
    expect(labels(who, target)).toEqual(expected);
  });

  it('marks transfer, kick, ban and removal as dangerous, and nothing else', () => {
    const own = memberMenu(club, viewer('own'), m('mem', 'member'));
    expect(own.filter((e) => e.danger).map((e) => e.label)).toEqual(['Передать права владельца', 'Кикнуть', 'Забанить']);
    const svc = memberMenu(club, viewer('svc'), m('adm', 'admin'));
    expect(svc.filter((e) => e.danger).map((e) => e.label)).toEqual(['Удалить из сообщества']);
  });

  it('treats an unknown role as a plain member that still has a role to remove', () => {
    const odd = { ...club, members: [...club.members!, m('odd', 'vip')] };
    expect(memberMenu(odd, viewer('mod'), m('odd', 'vip')).map((e) => e.label)).toEqual(PUNISH);
    expect(memberMenu(odd, viewer('adm'), m('odd', 'vip')).map((e) => e.label)).toContain('Снять роль');
  });

  it('takes the owner from ownerId even when the entry carries another role', () => {
    const moved = { ...club, ownerId: 'adm' };
    expect(memberMenu(moved, viewer('own'), m('adm', 'admin'))).toEqual([]);
    expect(memberMenu(moved, viewer('adm'), m('adm2', 'admin')).map((e) => e.action)).toContain('transfer');
  });
});

describe('the member list', () => {
  const names: Record<string, string> = { own: 'Яна', adm: 'Борис', adm2: 'арина', mod: 'Ёлка', mod2: 'Ежевика', mem: 'Zed', bare: 'Вера', svc: 'ангел' };
  const nameOf = (x: Member) => names[x.id];

  it('orders by rank, then by name in Russian order (case aside, Ё after Е)', () => {
    expect(orderedMembers(club, '', nameOf).map((x) => x.id)).toEqual(['own', 'adm2', 'adm', 'mod2', 'mod', 'svc', 'bare', 'mem']);
  });

  it.each([
    ['  ЕЖ ', ['mod2']],
    ['а', ['own', 'adm2', 'mod2', 'mod', 'svc', 'bare']],
    ['нет такого', []],
  ])('filters by the shown name: %j', (query, ids) => {
    expect(orderedMembers(club, query, nameOf).map((x) => x.id)).toEqual(ids);
  });

  it.each([
    [1, 0, '1 участник · 0 в сети'],
    [3, 2, '3 участника · 2 в сети'],
    [11, 1, '11 участников · 1 в сети'],
    [22, 5, '22 участника · 5 в сети'],
    [25, 0, '25 участников · 0 в сети'],
  ])('%i members, %i online: %s', (total, online, text) => {
    expect(memberCountLine(total, online)).toBe(text);
  });

  it('counts roles for the side panel: one owner, members without a role among members', () => {
    expect(roleCounts(club)).toEqual({ owner: 1, admin: 2, moderator: 2, member: 3 });
  });
});

describe('the duration field', () => {
  it.each([
    ['', { ok: true, minutes: undefined }],
    ['   ', { ok: true, minutes: undefined }],
    ['90', { ok: true, minutes: 90 }],
    [' 1 ', { ok: true, minutes: 1 }],
    ['0', { ok: false }],
    ['-5', { ok: false }],
    ['1.5', { ok: false }],
    ['1e3', { ok: false }],
    ['десять', { ok: false }],
    ['99999999999999999999', { ok: false }],
  ])('%j', (text, expected) => {
    expect(parseDuration(text)).toEqual(expected);
  });
});

describe('the log', () => {
  const entry = (id: string, action: string, createdAt: string): AuditEntry =>
    ({ id, action, adminName: 'Яна', targetId: 'u1', createdAt }) as AuditEntry;
  const rows = [entry('1', 'mute', '2026-03-01T10:00:00Z'), entry('2', 'change_role', '2026-03-02T09:30:00Z')];

  it.each([
    ['a plain list', rows],
    ['a list under auditLogs', { auditLogs: rows }],
    ['a list under logs', { logs: rows }],
  ])('reads %s', (_what, answer) => {
    expect(auditRows(answer)).toEqual(rows);
  });

  it.each([null, {}, { auditLogs: 'nope' }, 'text'])('reads %j as an empty log', (answer) => {
    expect(auditRows(answer)).toEqual([]);
  });

  it.each([
    ['ban', 'Забанил', 'punitive'],
    ['kick', 'Кикнул', 'punitive'],
    ['mute', 'Замутил', 'punitive'],
    ['unban', 'Разбанил', 'lifting'],
    ['unmute', 'Снял мут', 'lifting'],
    ['change_role', 'Изменил роль', 'neutral'],
    ['rename_server', 'rename_server', 'neutral'],
    ['toString', 'toString', 'neutral'],
  ])('%s reads "%s" in the %s style', (action, text, style) => {
    expect(auditWording(action)).toEqual({ text, style });
  });

  it('sums up moderation, role changes and the latest time, skipping unparsable times', () => {
    const s = auditSummary([...rows, entry('3', 'ban', 'garbage'), entry('4', 'unmute', '2026-02-01T00:00:00Z'), entry('5', 'kick', '2026-03-01T11:00:00Z')]);
    expect(s).toEqual({ total: 5, moderation: 3, roleChanges: 1, latest: new Date('2026-03-02T09:30:00Z') });
    expect(auditSummary([])).toEqual({ total: 0, moderation: 0, roleChanges: 0, latest: null });
  });
});
