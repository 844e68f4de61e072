import { describe, expect, it } from 'vitest';
import type { ConversationSummary, GroupConversation } from '../../core/api/records';
import { notificationCount } from '../../app/shell/homeLogic';
import { panelGroups, panelIsEmpty, type PanelInput } from '../../app/shell/notificationPanel';
import { badgeCount } from '../../ui/dates';

const user = (id: string) => ({ id, username: id, displayName: null, avatarUrl: null });
const convo = (id: string): ConversationSummary => ({ user: user(id), lastContent: `привет от ${id}` });
const group = (id: string): GroupConversation => ({ id, name: `Группа ${id}`, ownerId: 'a', members: [] });
const empty: PanelInput = {
  announcements: [],
  incoming: [],
  conversations: [],
  unreadDms: {},
  groups: [],
  unreadGroupDms: {},
  unreadDiscussions: {},
  servers: [],
};
const countOf = (i: PanelInput, unseen: number) =>
  notificationCount({
    incoming: i.incoming.length,
    unreadDms: i.unreadDms,
    unreadGroupDms: i.unreadGroupDms,
    unreadDiscussions: i.unreadDiscussions,
    unseenAnnouncements: unseen,
  });
// What the panel lists, one word per group, to compare with the badge.
const shape = (i: PanelInput) => {
  const g = panelGroups(i);
  return {
    news: g.announcements.map((a) => a.title),
    requests: g.requests.map((r) => r.user.id),
    directs: g.directs.map((d) => `${d.peerId}:${d.count}`),
    groups: g.groups.map((d) => `${d.groupId}:${d.count}`),
    discussions: g.discussions.map((d) => `${d.title}@${d.community?.name ?? 'Сообщество'}:${d.count}`),
  };
};

describe('the bell and its panel agree', () => {
  it.each<{ name: string; input: PanelInput; unseen: number; badge: string; listed: ReturnType<typeof shape> }>([
    {
      name: 'nothing new',
      input: empty,
      unseen: 0,
      badge: '',
      listed: { news: [], requests: [], directs: [], groups: [], discussions: [] },
    },
    {
      name: 'one unread direct message (the badge once read 1 over an empty panel)',
      input: { ...empty, conversations: [convo('b')], unreadDms: { b: 1 } },
      unseen: 0,
      badge: '1',
      listed: { news: [], requests: [], directs: ['b:1'], groups: [], discussions: [] },
    },
    {
      name: 'a friend request and an unread message',
      input: { ...empty, incoming: [{ id: 'r1', user: user('c') }], conversations: [convo('b')], unreadDms: { b: 1 } },
      unseen: 0,
      badge: '2',
      listed: { news: [], requests: ['c'], directs: ['b:1'], groups: [], discussions: [] },
    },
    {
      name: 'three requests, five messages in two conversations, two group messages, four posts, one announcement',
      input: {
        ...empty,
        announcements: [{ id: 'n1', title: 'Новое', body: '·', createdAt: '2026-12-01T00:00:00Z', createdBy: 'root' }],
        incoming: ['c', 'd', 'e'].map((id) => ({ id: `r-${id}`, user: user(id) })),
        conversations: [convo('b'), convo('f'), convo('g')],
        unreadDms: { b: 2, f: 3, g: 0 },
        groups: [group('g1')],
        unreadGroupDms: { g1: 2 },
        unreadDiscussions: { d1: { serverId: 's1', title: 'Турнир', count: 4 } },
        servers: [{ id: 's1', name: 'Шахматы', ownerId: 'a' }],
      },
      unseen: 1,
      badge: '15',
      listed: { news: ['Новое'], requests: ['c', 'd', 'e'], directs: ['b:2', 'f:3'], groups: ['g1:2'], discussions: ['Турнир@Шахматы:4'] },
    },
    {
      name: 'a hundred and fifty unread, one of them in a conversation the list does not hold yet, a discussion of a community not listed',
      input: {
        ...empty,
        conversations: [convo('b')],
        unreadDms: { b: 100, x: 49 },
        unreadDiscussions: { d2: { serverId: 'gone', title: 'Тема', count: 1 } },
      },
      unseen: 0,
      badge: '99+',
      listed: { news: [], requests: [], directs: ['b:100', 'x:49'], groups: [], discussions: ['Тема@Сообщество:1'] },
    },
  ])('$name', ({ input, unseen, badge, listed }) => {
    const count = countOf(input, unseen);
    expect(count > 0 ? badgeCount(count) : '').toBe(badge);
    expect(shape(input)).toEqual(listed);
    expect(panelIsEmpty(panelGroups(input))).toBe(count === 0 && input.announcements.length === 0);
  });

  it('shows the three newest announcements only', () => {
    const announcements = [1, 2, 3, 4].map((n) => ({ id: `n${n}`, title: `№${n}`, body: '', createdAt: '', createdBy: '' }));
    expect(panelGroups({ ...empty, announcements }).announcements.map((a) => a.title)).toEqual(['№1', '№2', '№3']);
  });
});
