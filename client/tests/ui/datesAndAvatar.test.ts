import { describe, expect, it } from 'vitest';
import { attachmentLabel } from '../../ui/attachmentLabel';
import { avatarHue } from '../../ui/avatarColor';
import { dayAndShortMonth, dayLabel, eventTime, listTime, longDate, paddedDayAndShortMonth, relativeTime, timeOfDay } from '../../ui/dates';

describe('date wording', () => {
  const now = new Date(2026, 11, 16, 15, 30);
  it.each([
    ['list time today', listTime(new Date(2026, 11, 16, 9, 5), now), '09:05'],
    ['list time yesterday', listTime(new Date(2026, 11, 15, 23, 0), now), 'Вчера'],
    ['list time earlier', listTime(new Date(2026, 2, 5, 9, 5), now), '5 мар.'],
    ['day label today', dayLabel(new Date(2026, 11, 16, 1, 0), now), 'Сегодня'],
    ['day label with the year', dayLabel(new Date(2025, 2, 5), now), '5 марта 2025 г.'],
    ['relative seconds', relativeTime(new Date(2026, 11, 16, 15, 29, 30), now), 'только что'],
    ['relative minutes', relativeTime(new Date(2026, 11, 16, 15, 5), now), '25 мин назад'],
    ['relative hours', relativeTime(new Date(2026, 11, 16, 10, 0), now), '5 ч назад'],
    ['relative yesterday', relativeTime(new Date(2026, 11, 15, 10, 0), now), 'вчера'],
    ['event today', eventTime(new Date(2026, 11, 16, 19, 0), now), 'Сегодня, 19:00'],
    ['event tomorrow', eventTime(new Date(2026, 11, 17, 8, 30), now), 'Завтра, 08:30'],
    ['event later', eventTime(new Date(2026, 11, 24, 8, 30), now), '24 дек., 08:30'],
    ['materials caption date, two-digit day', paddedDayAndShortMonth(new Date(2026, 2, 1, 12, 0)), '01 мар.'],
    ['materials caption date, two-digit day already', paddedDayAndShortMonth(new Date(2026, 9, 25, 12, 0)), '25 окт.'],
  ])('%s', (_n, got, expected) => expect(got).toBe(expected));

  // A broken timestamp from the service makes an invalid date; the formatter would throw on it.
  const broken = new Date('вчера вечером');
  it.each([
    ['list time', () => listTime(broken, now)],
    ['day label', () => dayLabel(broken, now)],
    ['long date', () => longDate(broken, now)],
    ['relative time', () => relativeTime(broken, now)],
    ['event time', () => eventTime(broken, now)],
    ['day and short month', () => dayAndShortMonth(broken)],
    ['materials caption date', () => paddedDayAndShortMonth(broken)],
    ['time of day', () => timeOfDay(broken)],
  ])('%s of an invalid date is empty, not a throw', (_n, word) => expect(word()).toBe(''));
});

describe('avatar colour', () => {
  // Reference hues worked by hand from the hash rule (64-bit sums, 32-bit wrapped shift).
  it.each([
    ['', 0],
    ['a', 97],
    ['ab', (98 + (97 << 5) - 97) % 360],
  ])('%j', (name, hue) => expect(avatarHue(name)).toBe(hue));

  it('long names stay exact and in range', () => {
    const h = avatarHue('Ωmega-'.repeat(200));
    expect(Number.isInteger(h) && h >= 0 && h < 360).toBe(true);
  });
});

describe('attachment label', () => {
  it.each([
    [null, null, null, ''],
    ['/uploads/a', 'a.ogg', 'audio/ogg', 'Голосовое сообщение'],
    ['/uploads/a', 'a.gif', 'IMAGE/GIF', 'GIF'],
    ['/uploads/a', 'a.png', 'image/png', 'Изображение'],
    ['/uploads/a', 'a.mp4', 'video/mp4', 'Видео'],
    ['/uploads/a', 'отчёт.pdf', 'application/pdf', '📎 отчёт.pdf'],
    ['/uploads/a', null, 'application/pdf', '📎 Вложение'],
  ])('%s %s %s', (url, name, type, label) => expect(attachmentLabel(url, name, type)).toBe(label));
});
