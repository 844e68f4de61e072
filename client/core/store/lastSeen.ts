import { isYesterday, longDate } from '../../ui/dates';

/** How long ago a user was last connected, in the words the people list uses. */
export function lastSeenText(then: number | null, now: number): string {
  if (then === null || then <= 0) return 'не в сети';
  const seconds = Math.max(0, Math.floor((now - then) / 1000));
  if (seconds < 60) return 'был(а) только что';
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `был(а) ${minutes} мин назад`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `был(а) ${hours} ч назад`;
  const date = new Date(then);
  const today = new Date(now);
  if (isYesterday(date, today)) return 'был(а) вчера';
  return `был(а) ${longDate(date, today)}`;
}
