// Date and time wording shared by every screen, in the Russian locale.

const MONTHS_GENITIVE = [
  'января',
  'февраля',
  'марта',
  'апреля',
  'мая',
  'июня',
  'июля',
  'августа',
  'сентября',
  'октября',
  'ноября',
  'декабря',
];

/**
 * A formatter made on first use: the first Intl formatter of a page loads the locale's data, which costs tens of
 * milliseconds on a slow machine, and the start of the signed-in screens seldom needs one.
 */
function formatterOnFirstUse(options: Intl.DateTimeFormatOptions): () => Intl.DateTimeFormat {
  let made: Intl.DateTimeFormat | null = null;
  return () => (made ??= new Intl.DateTimeFormat('ru-RU', options));
}

const shortDayMonth = formatterOnFirstUse({ day: 'numeric', month: 'short' });
const paddedDayMonth = formatterOnFirstUse({ day: '2-digit', month: 'short' });

/**
 * Whether a date can be worded at all. A timestamp the service sent broken becomes an invalid date, on which the
 * formatter throws; every wording below gives an empty text for it instead, so one bad value never takes a screen down.
 */
export const isValidDate = (d: Date) => !Number.isNaN(d.getTime());

/** Parses an ISO timestamp; an unparsable or missing one gives null. */
export function parseTime(value: string | null | undefined): number | null {
  if (!value) return null;
  const t = Date.parse(value);
  return Number.isNaN(t) ? null : t;
}

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

function shiftDays(d: Date, days: number): Date {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + days);
}

export const isToday = (date: Date, now: Date) => sameDay(date, now);
export const isYesterday = (date: Date, now: Date) => sameDay(date, shiftDays(now, -1));
export const isTomorrow = (date: Date, now: Date) => sameDay(date, shiftDays(now, 1));

/** "5 марта", with " 2025 г." only when the year is not the current one. */
export function longDate(date: Date, now: Date): string {
  if (!isValidDate(date)) return '';
  const base = `${date.getDate()} ${MONTHS_GENITIVE[date.getMonth()]}`;
  return date.getFullYear() === now.getFullYear() ? base : `${base} ${date.getFullYear()} г.`;
}

/** Two-digit hours and minutes, 24-hour clock. */
export function timeOfDay(date: Date): string {
  if (!isValidDate(date)) return '';
  return `${String(date.getHours()).padStart(2, '0')}:${String(date.getMinutes()).padStart(2, '0')}`;
}

/** The day number and the short month name ("5 мар."). */
export function dayAndShortMonth(date: Date): string {
  return isValidDate(date) ? shortDayMonth().format(date) : '';
}

/** Two-digit day and the short month name ("05 мар."), as the chat materials caption has it. */
export function paddedDayAndShortMonth(date: Date): string {
  return isValidDate(date) ? paddedDayMonth().format(date) : '';
}

/** "Сегодня", "Вчера", else the long date with the year. */
export function dayLabel(date: Date, now: Date): string {
  if (!isValidDate(date)) return '';
  if (isToday(date, now)) return 'Сегодня';
  if (isYesterday(date, now)) return 'Вчера';
  return `${date.getDate()} ${MONTHS_GENITIVE[date.getMonth()]} ${date.getFullYear()} г.`;
}

/** The conversation list's time: time of day today, "Вчера", else day and short month. */
export function listTime(date: Date, now: Date): string {
  if (!isValidDate(date)) return '';
  if (isToday(date, now)) return timeOfDay(date);
  if (isYesterday(date, now)) return 'Вчера';
  return dayAndShortMonth(date);
}

export function relativeTime(date: Date, now: Date): string {
  if (!isValidDate(date)) return '';
  const seconds = Math.floor((now.getTime() - date.getTime()) / 1000);
  if (seconds < 60) return 'только что';
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes} мин назад`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours} ч назад`;
  if (isYesterday(date, now)) return 'вчера';
  return dayAndShortMonth(date);
}

/** The relative time of a timestamp the service gave; an unreadable one reads as nothing rather than throwing. */
export function relativeTimeOf(timestamp: string | null | undefined, now: Date): string {
  const t = parseTime(timestamp);
  return t === null ? '' : relativeTime(new Date(t), now);
}

export function eventTime(date: Date, now: Date): string {
  if (!isValidDate(date)) return '';
  if (isToday(date, now)) return `Сегодня, ${timeOfDay(date)}`;
  if (isTomorrow(date, now)) return `Завтра, ${timeOfDay(date)}`;
  return `${dayAndShortMonth(date)}, ${timeOfDay(date)}`;
}

/** The Russian plural rule: forms for 1 (not 11), for 2–4 (not 12–14), and for the rest. */
export function plural(n: number, one: string, few: string, many: string): string {
  const abs = Math.abs(Math.trunc(n));
  const last = abs % 10;
  const lastTwo = abs % 100;
  if (last === 1 && lastTwo !== 11) return one;
  if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14)) return few;
  return many;
}

/** A count for a badge: "99+" above 99. */
export function badgeCount(n: number, cap = 99): string {
  return n > cap ? `${cap}+` : String(n);
}
