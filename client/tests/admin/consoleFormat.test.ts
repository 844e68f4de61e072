import { describe, expect, it } from 'vitest';
import {
  actionLabel,
  banLine,
  barLevel,
  counted,
  durationText,
  isBanned,
  reportTypeLabel,
  sharePercent,
  signupColumn,
  userLine,
} from '../../admin/consoleFormat';
import { readSystem, readUsers, type ConsoleUser } from '../../admin/consoleRecords';
import { fileSizeText } from '../../ui/fileSize';

const NOW = Date.parse('2026-12-17T12:00:00Z');
const user = (over: Partial<ConsoleUser> = {}): ConsoleUser => ({
  id: 'u1',
  username: 'ivan',
  displayName: 'Иван',
  avatarUrl: null,
  isAdmin: false,
  isGuest: false,
  lastSeenAt: null,
  bannedAt: null,
  bannedUntil: null,
  bannedReason: null,
  messages: 0,
  ownedServers: 0,
  ...over,
});

describe('console wording', () => {
  it('words counts, durations, sizes and labels', () => {
    const table: [string, string][] = [
      [counted(1, 'сообщение', 'сообщения', 'сообщений'), '1 сообщение'],
      [counted(5, 'сообщение', 'сообщения', 'сообщений'), '5 сообщений'],
      [counted(11, 'сообщение', 'сообщения', 'сообщений'), '11 сообщений'],
      [counted(22, 'сообщение', 'сообщения', 'сообщений'), '22 сообщения'],
      [counted(12345, 'пост', 'поста', 'постов').replace(/\s/g, ' '), '12 345 постов'],
      [counted(2, 'ядро', 'ядра', 'ядер'), '2 ядра'],
      [durationText(90061), '1 д 1 ч'],
      [durationText(3660), '1 ч 1 мин'],
      [durationText(59), '0 мин'],
      [fileSizeText(512), '512 Б'],
      [fileSizeText(3 * 1024 * 1024 + 400 * 1024), '3.4 МБ'],
      [reportTypeLabel('dm'), 'Личное сообщение'],
      [reportTypeLabel('post'), 'Пост в обсуждении'],
      [reportTypeLabel('sticker'), 'sticker'],
      [actionLabel('resolve_report'), 'Закрытие жалобы'],
      [actionLabel('rename'), 'rename'],
      [signupColumn('2026-12-05', 3).hint, '5.12 · 3 рег.'],
    ];
    for (const [got, want] of table) expect(got).toBe(want);
  });

  it('tells a live ban from one whose end has passed, and words its line', () => {
    expect(isBanned(user(), NOW)).toBe(false);
    expect(isBanned(user({ bannedAt: '2026-12-01T00:00:00Z' }), NOW)).toBe(true);
    expect(isBanned(user({ bannedAt: '2026-12-01T00:00:00Z', bannedUntil: '2026-12-20T00:00:00Z' }), NOW)).toBe(true);
    expect(isBanned(user({ bannedAt: '2026-12-01T00:00:00Z', bannedUntil: '2026-12-10T00:00:00Z' }), NOW)).toBe(false);
    expect(banLine(user({ bannedReason: 'спам' }))).toBe('🔒 спам · бессрочно');
    expect(banLine(user({ bannedUntil: '2027-03-05T10:00:00Z' }))).toBe('🔒 без причины · до 5 мар. 2027 г.');
  });

  it('draws bars from shares clamped to 0–100 with a divisor of at least 1', () => {
    expect(sharePercent(500, 0)).toBe(100);
    expect(sharePercent(0, 0)).toBe(0);
    expect(sharePercent(1, 4)).toBe(25);
    expect([barLevel(69.9), barLevel(70), barLevel(89), barLevel(90)]).toEqual(['normal', 'warning', 'warning', 'critical']);
  });

  it('builds the user line and reads odd answers without failing', () => {
    expect(userLine(user({ messages: 22, ownedServers: 1 }), 'не в сети')).toBe('@ivan · 22 сообщения · 1 сообщество · не в сети');
    const [odd] = readUsers({ users: [{ id: 'x', username: 'x', _count: { messages: 'много' }, isAdmin: 1 }] });
    expect(odd).toMatchObject({ messages: 0, ownedServers: 0, isAdmin: false, bannedAt: null });
    expect(readSystem({ memory: { used: 10, total: 0 } })).toMatchObject({ disk: null, memory: { used: 10, total: 0, available: 0 } });
    expect(readUsers(null)).toEqual([]);
  });
});
