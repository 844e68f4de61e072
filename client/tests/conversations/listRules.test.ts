import { describe, expect, it } from 'vitest';
import type { ConversationSummary, GroupConversation, User } from '../../core/api/records';
import { memoryStore } from '../../core/platform/keyValueStore';
import {
  dialogCount,
  directLastLine,
  groupLastLine,
  hideConversation,
  HIDDEN_KEY,
  isHidden,
  newMessageCandidates,
  readHidden,
  tabOf,
  visibleRows,
  type ListTab,
} from '../../conversations/list/listRules';
import { badgeCount } from '../../ui/dates';

const user = (id: string, displayName = id): User => ({ id, username: id, displayName });
const row = (id: string, lastAt: string, extra: Partial<ConversationSummary> = {}): ConversationSummary => ({
  user: user(id, id === 'ira' ? 'Ирина' : id),
  lastMessageId: `${id}-m`,
  lastContent: 'текст',
  lastAt,
  ...extra,
});
const group = (id: string, name: string, extra: Partial<GroupConversation> = {}): GroupConversation => ({
  id,
  name,
  ownerId: 'me',
  members: [user('a'), user('b'), user('c')],
  ...extra,
});
const nameOf = (u: User) => u.displayName || u.username;

describe('hidden conversations', () => {
  it('stay hidden until a message newer than the hiding arrives', () => {
    const storage = memoryStore();
    const hidden = hideConversation(storage, {}, 'ira', new Date('2026-03-01T10:00:00Z'));
    expect(JSON.parse(storage.get(HIDDEN_KEY)!)).toEqual({ ira: '2026-03-01T10:00:00.000Z' });
    expect(isHidden(row('ira', '2026-03-01T09:59:00Z'), hidden)).toBe(true);
    expect(isHidden(row('ira', '2026-03-01T10:00:00Z'), hidden)).toBe(true);
    expect(isHidden(row('ira', '2026-03-01T10:00:01Z'), hidden)).toBe(false);
  });

  it.each(['not json', '[1,2]', 'null', '"text"'])('a damaged value %s reads as empty', (raw) => {
    expect(readHidden(memoryStore({ [HIDDEN_KEY]: raw }))).toEqual({});
  });
});

describe('tabs, search and the footer', () => {
  const conversations = [row('ira', '2026-03-01T10:00:00Z'), row('oleg', '2026-03-01T09:00:00Z'), row('petr', '2026-03-01T08:00:00Z')];
  const groups = [group('g1', 'Ёлка на работе', { unreadCount: 3 }), group('g2', 'Поход')];
  const input = (tab: ListTab, query = '', hidden = {}) => ({
    conversations,
    groups,
    unreadDms: { oleg: 2 },
    unreadGroups: {},
    nameOf,
    hidden,
    applyHidden: true,
    query,
    tab,
  });
  const shown = (r: ReturnType<typeof visibleRows>) => [...r.direct.map((c) => c.user.id), ...r.groups.map((g) => g.id), r.counted];

  it.each([
    ['all', '', ['ira', 'oleg', 'petr', 'g1', 'g2', 5]],
    // A group's unread count from the server list counts before any live message.
    ['unread', '', ['oleg', 'g1', 2]],
    // The footer counts both kinds whatever the tab hides.
    ['direct', '', ['ira', 'oleg', 'petr', 5]],
    ['groups', '', ['g1', 'g2', 5]],
    ['requests', '', [5]],
    ['all', 'ИРИ', ['ira', 1]],
    ['all', ' ёлка ', ['g1', 1]],
  ] as Array<[ListTab, string, unknown[]]>)('tab %s, query "%s"', (tab, query, expected) => {
    expect(shown(visibleRows(input(tab, query)))).toEqual(expected);
  });

  it('hidden rows leave the wide list and its count', () => {
    expect(shown(visibleRows(input('all', '', { oleg: '2026-03-01T09:30:00Z' })))).toEqual(['ira', 'petr', 'g1', 'g2', 4]);
  });

  it.each([
    [1, '1 диалог'],
    [21, '21 диалог'],
    [12, '12 диалогов'],
    [23, '23 диалога'],
    [111, '111 диалогов'],
  ])('%i → %s', (n, text) => expect(dialogCount(n)).toBe(text));

  it.each([
    ['groups', 'groups'],
    ['спам', 'all'],
    [undefined, 'all'],
  ])('a handed tab %s is %s', (given, tab) => expect(tabOf(given)).toBe(tab));

  it('150 unread shows 99+', () => expect(badgeCount(150)).toBe('99+'));
});

describe('last lines', () => {
  it.each([
    [{ lastContent: 'привет' }, { text: 'привет' }],
    [{ lastContent: '', lastAttachmentUrl: '/uploads/v.webm', lastAttachmentType: 'audio/webm' }, { label: 'Голосовое сообщение' }],
    [{ lastContent: '', lastAttachmentUrl: '/uploads/a.gif', lastAttachmentType: 'image/gif' }, { label: 'GIF' }],
    [{ lastContent: '', lastAttachmentName: 'отчёт.pdf', lastAttachmentType: 'application/pdf' }, { label: '📎 отчёт.pdf' }],
    [{ lastContent: '' }, { label: '—' }],
  ])('%j', (fields, line) => expect(directLastLine(row('ira', '2026-03-01T10:00:00Z', fields))).toEqual(line));

  it('a group without messages: "Группа создана" wide, the member count narrow', () => {
    expect(groupLastLine(group('g', 'G'), nameOf, false)).toEqual({ label: 'Группа создана' });
    expect(groupLastLine(group('g', 'G'), nameOf, true)).toEqual({ label: '3 участников' });
  });

  it('a group message reads with its sender', () => {
    const g = group('g', 'G', { lastMessage: { id: 'm', groupId: 'g', senderId: 'a', sender: user('a', 'Аня'), content: 'всем привет', createdAt: '' } });
    expect(groupLastLine(g, nameOf, false)).toEqual({ sender: 'Аня', line: { text: 'всем привет' } });
  });
});

it('the new-message flow offers conversation peers in list order, then friends, once each', () => {
  const people = newMessageCandidates([row('oleg', ''), row('ira', '')], [user('ira'), user('vera')]);
  expect(people.map((u) => u.id)).toEqual(['oleg', 'ira', 'vera']);
});
