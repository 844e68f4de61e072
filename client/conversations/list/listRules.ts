import type { ConversationSummary, GroupConversation, User } from '../../core/api/records';
import type { KeyValueStore } from '../../core/platform/keyValueStore';
import { attachmentLabel } from '../../ui/attachmentLabel';
import { parseTime, plural } from '../../ui/dates';

export type ListTab = 'all' | 'unread' | 'direct' | 'groups' | 'requests';
export const TABS: Array<{ key: ListTab; label: string }> = [
  { key: 'all', label: 'Все' },
  { key: 'unread', label: 'Непрочитанные' },
  { key: 'direct', label: 'Личные' },
  { key: 'groups', label: 'Групповые' },
  { key: 'requests', label: 'Запросы' },
];

/** A tab handed over by navigation; anything that is not one of the five is "all". */
export function tabOf(value: unknown): ListTab {
  return TABS.some((t) => t.key === value) ? (value as ListTab) : 'all';
}

export const HIDDEN_KEY = 'hiddenConvos';
export type HiddenMap = Record<string, string>;

/** The hidden-conversation map; a damaged value reads as empty. */
export function readHidden(storage: KeyValueStore): HiddenMap {
  try {
    const raw = storage.get(HIDDEN_KEY);
    if (!raw) return {};
    const parsed: unknown = JSON.parse(raw);
    if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return {};
    const out: HiddenMap = {};
    for (const [k, v] of Object.entries(parsed)) if (typeof v === 'string') out[k] = v;
    return out;
  } catch {
    return {};
  }
}

export function hideConversation(storage: KeyValueStore, hidden: HiddenMap, peerId: string, at: Date): HiddenMap {
  const next = { ...hidden, [peerId]: at.toISOString() };
  storage.set(HIDDEN_KEY, JSON.stringify(next));
  return next;
}

/** Hidden while its newest message is not newer than the moment it was hidden. */
export function isHidden(row: ConversationSummary, hidden: HiddenMap): boolean {
  const at = hidden[row.user.id];
  if (!at) return false;
  const hiddenAt = parseTime(at);
  const last = parseTime(row.lastAt);
  if (hiddenAt === null) return false;
  return last === null || last <= hiddenAt;
}

/** Lower case by Russian rules. */
const lower = (s: string) => s.toLocaleLowerCase('ru-RU');

export interface ListInput {
  conversations: ConversationSummary[];
  groups: GroupConversation[];
  unreadDms: Record<string, number>;
  unreadGroups: Record<string, number>;
  nameOf: (u: User) => string;
  hidden: HiddenMap;
  /** Hidden conversations apply in the wide layout only. */
  applyHidden: boolean;
  query: string;
  tab: ListTab;
}

export const groupUnread = (g: GroupConversation, unread: Record<string, number>) => unread[g.id] ?? g.unreadCount ?? 0;

/** The rows each section shows, and the footer's count (both kinds, whatever the tab hides). */
export function visibleRows(input: ListInput) {
  const q = lower(input.query.trim());
  const direct = input.conversations.filter(
    (c) =>
      c.user &&
      !(input.applyHidden && isHidden(c, input.hidden)) &&
      (!q || lower(input.nameOf(c.user)).includes(q)) &&
      (input.tab !== 'unread' || (input.unreadDms[c.user.id] ?? 0) > 0),
  );
  const groups = input.groups.filter(
    (g) => (!q || lower(g.name ?? '').includes(q)) && (input.tab !== 'unread' || groupUnread(g, input.unreadGroups) > 0),
  );
  return {
    direct: input.tab === 'groups' || input.tab === 'requests' ? [] : direct,
    groups: input.tab === 'direct' || input.tab === 'requests' ? [] : groups,
    counted: direct.length + groups.length,
  };
}

/** "{N} диалог", "{N} диалога", "{N} диалогов". */
export const dialogCount = (n: number) => `${n} ${plural(n, 'диалог', 'диалога', 'диалогов')}`;

/** Counts of the five tabs. */
export function tabCounts(input: Pick<ListInput, 'conversations' | 'groups' | 'unreadDms' | 'unreadGroups'>, requests: number): Record<ListTab, number> {
  const unreadDirect = input.conversations.filter((c) => c.user && (input.unreadDms[c.user.id] ?? 0) > 0).length;
  const unreadGroups = input.groups.filter((g) => groupUnread(g, input.unreadGroups) > 0).length;
  return {
    all: input.conversations.length + input.groups.length,
    unread: unreadDirect + unreadGroups,
    direct: input.conversations.length,
    groups: input.groups.length,
    requests,
  };
}

/** The last line of a direct row: the text, else the attachment's label, else "—". */
export function directLastLine(row: ConversationSummary): { text: string } | { label: string } {
  if (row.lastContent) return { text: row.lastContent };
  const label = attachmentLabel(row.lastAttachmentUrl, row.lastAttachmentName, row.lastAttachmentType);
  return { label: label || '—' };
}

/** The last line of a group row: "{sender}: {text}", or what a group without messages says. */
export function groupLastLine(
  g: GroupConversation,
  nameOf: (u: User) => string,
  narrow: boolean,
): { sender: string; line: { text: string } | { label: string } } | { label: string } {
  const m = g.lastMessage;
  if (!m) return { label: narrow ? `${g.members?.length ?? 0} участников` : 'Группа создана' };
  const sender = m.sender ? nameOf(m.sender) : '';
  if (m.content) return { sender, line: { text: m.content } };
  return { sender, line: { label: attachmentLabel(m.attachmentUrl, m.attachmentName, m.attachmentType) || '—' } };
}

/** People to write to: the peers of the conversations in list order, then the friends not among them. */
export function newMessageCandidates(conversations: ConversationSummary[], friends: User[]): User[] {
  const seen = new Set<string>();
  const out: User[] = [];
  for (const u of [...conversations.map((c) => c.user), ...friends]) {
    if (u && !seen.has(u.id)) {
      seen.add(u.id);
      out.push(u);
    }
  }
  return out;
}

export function matchPeople(people: User[], nameOf: (u: User) => string, query: string): User[] {
  const q = lower(query.trim());
  return q ? people.filter((u) => lower(nameOf(u)).includes(q)) : people;
}
