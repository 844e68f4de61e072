import type { DiscussionSummary, Post, Reaction, User } from '../../core/api/records';
import { plural } from '../../ui/dates';

export const TITLE_MAX = 120;

/** The tag field's comma-separated parts, trimmed, empty ones dropped. */
export function parseTags(field: string): string[] {
  return field
    .split(',')
    .map((t) => t.trim())
    .filter((t) => t !== '');
}

export const postCountText = (n: number): string => `${n} ${plural(n, 'сообщение', 'сообщения', 'сообщений')}`;

export interface ListFilter {
  pinned: boolean;
  tag: string | null;
  query: string;
}

export type ChipFilter = Pick<ListFilter, 'pinned' | 'tag'>;

/** The chips: "Все" clears both filters, "Закреплённые" toggles pinned and clears the tag, a tag leaves pinned as it is. */
export const chips = {
  all: (): ChipFilter => ({ pinned: false, tag: null }),
  pinned: (f: ChipFilter): ChipFilter => ({ pinned: !f.pinned, tag: null }),
  tag: (f: ChipFilter, tag: string | null): ChipFilter => ({ pinned: f.pinned, tag }),
};

/** Pinned filter, then the chosen tag exactly, then the query in title, preview or a tag; the order stays. */
export function filterDiscussions(list: readonly DiscussionSummary[], f: ListFilter): DiscussionSummary[] {
  const q = f.query.trim().toLowerCase();
  return list.filter((d) => {
    if (f.pinned && !d.pinned) return false;
    if (f.tag !== null && !(d.tags ?? []).includes(f.tag)) return false;
    if (q === '') return true;
    return (
      d.title.toLowerCase().includes(q) ||
      (d.preview ?? '').toLowerCase().includes(q) ||
      (d.tags ?? []).some((t) => t.toLowerCase().includes(q))
    );
  });
}

/** The tags used by most discussions; equal counts keep the order in which the tags first occur. */
export function popularTags(list: readonly DiscussionSummary[], limit = 10): { tag: string; count: number }[] {
  const counts = new Map<string, number>();
  for (const d of list) for (const t of new Set(d.tags ?? [])) counts.set(t, (counts.get(t) ?? 0) + 1);
  // Map keeps insertion order and the sort is stable, so ties stay in first-occurrence order.
  return [...counts]
    .map(([tag, count]) => ({ tag, count }))
    .sort((a, b) => b.count - a.count)
    .slice(0, limit);
}

const timeOf = (s?: string) => (s ? Date.parse(s) || 0 : 0);

export function recentlyActive(list: readonly DiscussionSummary[], limit = 4): DiscussionSummary[] {
  return [...list].sort((a, b) => timeOf(b.updatedAt) - timeOf(a.updatedAt)).slice(0, limit);
}


export interface ThreadEntry {
  post: Post;
  answer: boolean;
}

/** Every top-level post in order, each followed by its answers in order. */
export function threadOrder(posts: readonly Post[]): ThreadEntry[] {
  const answers = new Map<string, Post[]>();
  const top: Post[] = [];
  for (const p of posts) {
    if (p.parentId) answers.set(p.parentId, [...(answers.get(p.parentId) ?? []), p]);
    else top.push(p);
  }
  return top.flatMap((p) => [{ post: p, answer: false }, ...(answers.get(p.id) ?? []).map((a) => ({ post: a, answer: true }))]);
}

/** The reactions after the viewer toggles `emoji`, as shown before the service answers. */
export function toggledReactions(reactions: readonly Reaction[], emoji: string): Reaction[] {
  const found = reactions.find((r) => r.emoji === emoji);
  if (!found) return [...reactions, { emoji, count: 1, mine: true }];
  if (found.mine) {
    return reactions.flatMap((r) => (r !== found ? [r] : r.count > 1 ? [{ ...r, count: r.count - 1, mine: false }] : []));
  }
  return reactions.map((r) => (r === found ? { ...r, count: r.count + 1, mine: true } : r));
}

/** Distinct post authors in the order they first posted. */
export function distinctAuthors(posts: readonly Post[]): User[] {
  const seen = new Map<string, User>();
  for (const p of posts) if (p.author && !seen.has(p.author.id)) seen.set(p.author.id, p.author);
  return [...seen.values()];
}

