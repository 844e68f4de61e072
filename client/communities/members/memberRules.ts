import type { AuditEntry, Community, Member, MemberRole } from '../../core/api/records';
import { plural } from '../../ui/dates';
import { isManager, moderates, outranks, rankOfRole, shownRole, type Viewer } from '../standing';

/** Everything shown about a role: the list badge, the side-panel card and its line. */
export interface RoleInfo {
  badge: string | null;
  card: string;
  description: string;
}

export const ROLES: Record<MemberRole, RoleInfo> = {
  owner: { badge: 'Владелец', card: 'Владелец', description: 'Создатель сообщества, полный контроль' },
  admin: { badge: 'Админ', card: 'Администратор', description: 'Полный доступ, кроме удаления сообщества' },
  moderator: { badge: 'Модератор', card: 'Модератор', description: 'Управление обсуждениями' },
  member: { badge: null, card: 'Участник', description: 'Общение и голос' },
};


export type MemberAction = 'transfer' | 'admin' | 'moderator' | 'member' | 'mute' | 'unmute' | 'kick' | 'ban' | 'remove';

export interface MenuEntry {
  action: MemberAction;
  label: string;
  danger: boolean;
  /** A line goes before this entry, parting role changes from moderation. */
  separated: boolean;
}

const LABELS: Record<MemberAction, string> = {
  transfer: 'Передать права владельца',
  admin: 'Сделать администратором',
  moderator: 'Сделать модератором',
  member: 'Снять роль',
  mute: 'Замутить',
  unmute: 'Снять мут',
  kick: 'Кикнуть',
  ban: 'Забанить',
  remove: 'Удалить из сообщества',
};

const DANGER: ReadonlySet<MemberAction> = new Set(['transfer', 'kick', 'ban', 'remove']);

/**
 * The row menu a viewer gets on a member, in order; empty when the row has no menu at all
 * (the owner's row, one's own row, viewers who neither manage nor moderate, and targets they may not touch).
 */
export function memberMenu(server: Community, viewer: Viewer, member: Pick<Member, 'id' | 'role'>): MenuEntry[] {
  const manager = isManager(server, viewer);
  if (!moderates(server, viewer)) return [];
  if (member.id === viewer.id || member.id === server.ownerId) return [];
  const role = shownRole(server, member);
  const actions: MemberAction[] = [];
  if (server.ownerId === viewer.id) actions.push('transfer');
  if (manager) {
    if (role !== 'admin') actions.push('admin');
    if (role !== 'moderator') actions.push('moderator');
    if (member.role !== undefined && member.role !== 'member') actions.push('member');
  }
  const roleItems = actions.length;
  if (outranks(server, viewer.id, member.id)) actions.push('mute', 'unmute', 'kick', 'ban');
  else if (manager) actions.push('remove');
  return actions.map((action, i) => ({
    action,
    label: LABELS[action],
    danger: DANGER.has(action),
    separated: i === roleItems && i > 0,
  }));
}

/** Members whose shown name contains the query (trimmed, case aside), by rank and then by name in Russian order. */
export function orderedMembers(server: Community, query: string, nameOf: (m: Member) => string): Member[] {
  const q = query.trim().toLowerCase();
  const collator = new Intl.Collator('ru');
  return (server.members ?? [])
    .filter((m) => q === '' || nameOf(m).toLowerCase().includes(q))
    .map((m) => ({ m, rank: rankOfRole(shownRole(server, m)), name: nameOf(m) }))
    .sort((a, b) => a.rank - b.rank || collator.compare(a.name, b.name))
    .map((x) => x.m);
}

/** "12 участников · 3 в сети". */
export function memberCountLine(total: number, online: number): string {
  return `${total} ${plural(total, 'участник', 'участника', 'участников')} · ${online} в сети`;
}

/** How many hold each role, for the cards of the side panel; the owner is always one. */
export function roleCounts(server: Community): Record<MemberRole, number> {
  const counts: Record<MemberRole, number> = { owner: 1, admin: 0, moderator: 0, member: 0 };
  for (const m of server.members ?? []) {
    if (m.id === server.ownerId) continue;
    if (m.role === 'admin') counts.admin++;
    else if (m.role === 'moderator') counts.moderator++;
    else if (m.role === undefined || m.role === 'member') counts.member++;
  }
  return counts;
}

export const REASON_MAX = 200;

/** The duration field: empty means no limit; otherwise a whole number of minutes, at least 1. */
export type DurationInput = { ok: true; minutes: number | undefined } | { ok: false };

export function parseDuration(text: string): DurationInput {
  const t = text.trim();
  if (t === '') return { ok: true, minutes: undefined };
  if (!/^\d+$/.test(t)) return { ok: false };
  const minutes = Number(t);
  return Number.isSafeInteger(minutes) && minutes >= 1 ? { ok: true, minutes } : { ok: false };
}

export type AuditStyle = 'punitive' | 'lifting' | 'neutral';

const WORDING: Record<string, { text: string; style: AuditStyle }> = {
  ban: { text: 'Забанил', style: 'punitive' },
  kick: { text: 'Кикнул', style: 'punitive' },
  mute: { text: 'Замутил', style: 'punitive' },
  unban: { text: 'Разбанил', style: 'lifting' },
  unmute: { text: 'Снял мут', style: 'lifting' },
  change_role: { text: 'Изменил роль', style: 'neutral' },
};

/** The words and look of a log action; an action the client does not know shows as it came. */
export function auditWording(action: string): { text: string; style: AuditStyle } {
  return Object.hasOwn(WORDING, action) ? WORDING[action] : { text: action, style: 'neutral' };
}

export interface AuditSummary {
  total: number;
  moderation: number;
  roleChanges: number;
  /** The latest parsable `createdAt`, or none. */
  latest: Date | null;
}

export function auditSummary(entries: AuditEntry[]): AuditSummary {
  let latest: number | null = null;
  for (const e of entries) {
    const t = Date.parse(e.createdAt);
    if (!Number.isNaN(t) && (latest === null || t > latest)) latest = t;
  }
  return {
    total: entries.length,
    moderation: entries.filter((e) => e.action === 'ban' || e.action === 'kick' || e.action === 'mute').length,
    roleChanges: entries.filter((e) => e.action === 'change_role').length,
    latest: latest === null ? null : new Date(latest),
  };
}
