// Wording of the administration console: labels, counts, durations and the ban line.
import { parseTime, plural } from '../ui/dates';
import type { ConsoleUser } from './consoleRecords';

const REPORT_TYPES: Record<string, string> = {
  user: 'Пользователь',
  message: 'Сообщение',
  dm: 'Личное сообщение',
  discussion: 'Обсуждение',
  post: 'Пост в обсуждении',
};

const ACTIONS: Record<string, string> = {
  ban: 'Бан',
  unban: 'Снятие бана',
  delete_user: 'Удаление пользователя',
  resolve_report: 'Закрытие жалобы',
};

/** An unknown type or action reads as it came. */
export const reportTypeLabel = (type: string): string => REPORT_TYPES[type] ?? type;
export const actionLabel = (action: string): string => ACTIONS[action] ?? action;

export const BAN_TERMS: readonly { label: string; days: number }[] = [
  { label: '1 день', days: 1 },
  { label: '7 дней', days: 7 },
  { label: '30 дней', days: 30 },
  { label: 'Бессрочно', days: 0 },
];

const grouping = new Intl.NumberFormat('ru-RU');
/** A count with Russian digit grouping. */
export const countText = (n: number): string => grouping.format(n);

/** A count followed by its noun in the right plural form. */
export const counted = (n: number, one: string, few: string, many: string): string =>
  `${countText(n)} ${plural(n, one, few, many)}`;

/** Whole days and hours, hours and minutes, or minutes alone. */
export function durationText(seconds: number): string {
  const total = Math.max(0, Math.floor(seconds));
  const days = Math.floor(total / 86400);
  const hours = Math.floor((total % 86400) / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  if (days > 0) return `${days} д ${hours} ч`;
  if (hours > 0) return `${hours} ч ${minutes} мин`;
  return `${minutes} мин`;
}

/** Banned while the ban is set and has no end or an end still ahead. */
export function isBanned(user: Pick<ConsoleUser, 'bannedAt' | 'bannedUntil'>, now: number): boolean {
  if (!user.bannedAt) return false;
  if (user.bannedUntil === null) return true;
  const until = parseTime(user.bannedUntil);
  return until === null || until > now;
}

const dayMonthYear = new Intl.DateTimeFormat('ru-RU', { day: 'numeric', month: 'short', year: 'numeric' });

/** "🔒 reason · до 5 мар. 2027 г." or "🔒 reason · бессрочно". */
export function banLine(user: Pick<ConsoleUser, 'bannedReason' | 'bannedUntil'>): string {
  const until = parseTime(user.bannedUntil);
  const term = until === null ? ' · бессрочно' : ` · до ${dayMonthYear.format(new Date(until))}`;
  return `🔒 ${user.bannedReason || 'без причины'}${term}`;
}

/** A share of a whole as a percentage clamped to 0–100; the whole counts as at least 1. */
export const sharePercent = (part: number, whole: number): number => Math.min(100, Math.max(0, (part / Math.max(1, whole)) * 100));

/** How a bar is drawn: critical from 90 %, warning from 70 %. */
export function barLevel(percent: number): 'critical' | 'warning' | 'normal' {
  if (percent >= 90) return 'critical';
  if (percent >= 70) return 'warning';
  return 'normal';
}

/** "@login · 5 сообщений · 1 сообщество · <last seen>". */
export function userLine(user: ConsoleUser, lastSeen: string): string {
  return [
    `@${user.username}`,
    counted(user.messages, 'сообщение', 'сообщения', 'сообщений'),
    counted(user.ownedServers, 'сообщество', 'сообщества', 'сообществ'),
    lastSeen,
  ].join(' · ');
}

/** The console's users whose words match the trimmed, lower-cased query in the login or the shown name. */
export function filterUsers(users: ConsoleUser[], query: string, nameOf: (u: ConsoleUser) => string): ConsoleUser[] {
  const q = query.trim().toLowerCase();
  if (!q) return users;
  return users.filter((u) => u.username.toLowerCase().includes(q) || nameOf(u).toLowerCase().includes(q));
}

/** The day of the month and "day.month · N рег." for a sign-up column of a year-month-day date. */
export function signupColumn(date: string, count: number): { day: string; hint: string } {
  const [, month = '', day = ''] = date.split('-');
  const d = String(Number(day) || day);
  return { day: d, hint: `${d}.${month} · ${count} рег.` };
}
