// Discussions of a community: topics with a title and tags, and their posts in two levels (posts and answers).
import type { Db } from '../db/open.js';
import type { Release } from './files.js';
import type { Attachment } from './messages.js';
import { reactionsOf } from './messages.js';
import { publicUsers } from './users.js';
import { newId, nowIso } from '../util/ids.js';

export interface DiscussionRow {
  seq: number;
  id: string;
  server_id: string;
  author_id: string;
  title: string;
  tags: string;
  pinned: number;
  created_at: string;
  updated_at: string;
}

export interface PostRow {
  seq: number;
  id: string;
  discussion_id: string;
  author_id: string;
  parent_id: string | null;
  content: string;
  attachment_url: string | null;
  attachment_name: string | null;
  attachment_type: string | null;
  created_at: string;
}

const PREVIEW_MAX = 160;

export function discussionById(db: Db, id: string): DiscussionRow | undefined {
  return db.prepare('SELECT * FROM discussions WHERE id = ?').get(id) as DiscussionRow | undefined;
}

export function postById(db: Db, id: string): PostRow | undefined {
  return db.prepare('SELECT * FROM discussion_posts WHERE id = ?').get(id) as PostRow | undefined;
}

export function createDiscussion(db: Db, serverId: string, authorId: string, title: string, tags: string[]): string {
  const id = newId();
  const now = nowIso();
  db.prepare(
    'INSERT INTO discussions (id, server_id, author_id, title, tags, pinned, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 0, ?, ?)',
  ).run(id, serverId, authorId, title, JSON.stringify(tags), now, now);
  return id;
}

export interface NewPost {
  discussionId: string;
  authorId: string;
  parentId: string | null;
  content: string;
  attachment?: Attachment;
}

/** Stores a post and makes its discussion the most recently active. */
export function addPost(db: Db, post: NewPost): PostRow {
  const id = newId();
  const now = nowIso();
  db.transaction(() => {
    db.prepare(
      `INSERT INTO discussion_posts (id, discussion_id, author_id, parent_id, content, attachment_url, attachment_name,
         attachment_type, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`,
    ).run(
      id,
      post.discussionId,
      post.authorId,
      post.parentId,
      post.content,
      post.attachment?.url ?? null,
      post.attachment?.name ?? null,
      post.attachment?.type ?? null,
      now,
    );
    db.prepare('UPDATE discussions SET updated_at = ? WHERE id = ?').run(now, post.discussionId);
  })();
  return postById(db, id)!;
}

export function togglePinnedDiscussion(db: Db, id: string): boolean {
  db.prepare('UPDATE discussions SET pinned = 1 - pinned WHERE id = ?').run(id);
  return discussionById(db, id)!.pinned === 1;
}

const dropReactions = (db: Db, postIds: string[]): void => {
  if (postIds.length === 0) return;
  db.prepare(`DELETE FROM reactions WHERE kind = 'post' AND message_id IN (SELECT value FROM json_each(?))`).run(
    JSON.stringify(postIds),
  );
};

/** Deletes a post; a top-level post takes its answers with it. Their files go to `release`. */
export function deletePost(db: Db, post: PostRow, release: Release): void {
  const gone = db
    .prepare('SELECT id, attachment_url FROM discussion_posts WHERE id = ? OR parent_id = ?')
    .all(post.id, post.id) as { id: string; attachment_url: string | null }[];
  for (const g of gone) release(g.attachment_url);
  dropReactions(
    db,
    gone.map((g) => g.id),
  );
  db.prepare('DELETE FROM discussion_posts WHERE id = ? OR parent_id = ?').run(post.id, post.id);
}

/** Deletes discussions (one, or all of a community) with their posts; their files go to `release`. */
function deleteWhere(db: Db, where: string, value: string, release: Release): void {
  const posts = db
    .prepare(`SELECT p.id, p.attachment_url FROM discussion_posts p JOIN discussions d ON d.id = p.discussion_id WHERE ${where}`)
    .all(value) as { id: string; attachment_url: string | null }[];
  for (const p of posts) release(p.attachment_url);
  dropReactions(
    db,
    posts.map((p) => p.id),
  );
  db.prepare(`DELETE FROM discussions AS d WHERE ${where}`).run(value);
}

export function deleteDiscussion(db: Db, id: string, release: Release): void {
  deleteWhere(db, 'd.id = ?', id, release);
}

/** For the deletion of a community: its discussions, their reactions and files. */
export function deleteDiscussionsOf(db: Db, serverId: string, release: Release): void {
  deleteWhere(db, 'd.server_id = ?', serverId, release);
}

const tagsOf = (row: DiscussionRow): string[] => {
  const parsed: unknown = JSON.parse(row.tags);
  return Array.isArray(parsed) ? parsed.filter((t): t is string => typeof t === 'string') : [];
};

/** A community's discussions as listed: pinned ones first, then the most recently active. */
export function listDiscussions(db: Db, serverId: string): Record<string, unknown>[] {
  const rows = db
    .prepare(
      `SELECT d.*,
         (SELECT COUNT(*) FROM discussion_posts p WHERE p.discussion_id = d.id) AS post_count,
         (SELECT p.content FROM discussion_posts p WHERE p.discussion_id = d.id ORDER BY p.seq LIMIT 1) AS first_content
       FROM discussions d WHERE d.server_id = ? ORDER BY d.pinned DESC, d.updated_at DESC, d.seq DESC`,
    )
    .all(serverId) as (DiscussionRow & { post_count: number; first_content: string | null })[];
  const users = publicUsers(
    db,
    rows.map((r) => r.author_id),
  );
  return rows.map((r) => {
    const preview = (r.first_content ?? '').trim().slice(0, PREVIEW_MAX);
    return {
      id: r.id,
      title: r.title,
      ...(preview ? { preview } : {}),
      tags: tagsOf(r),
      pinned: r.pinned === 1,
      author: users.get(r.author_id),
      posts: r.post_count,
      updatedAt: r.updated_at,
    };
  });
}

export function wirePosts(db: Db, rows: PostRow[], viewerId: string): Record<string, unknown>[] {
  const users = publicUsers(
    db,
    rows.map((r) => r.author_id),
  );
  return rows.map((r) => ({
    id: r.id,
    author: users.get(r.author_id),
    content: r.content,
    createdAt: r.created_at,
    ...(r.parent_id ? { parentId: r.parent_id } : {}),
    attachmentUrl: r.attachment_url,
    attachmentName: r.attachment_name,
    attachmentType: r.attachment_type,
    reactions: reactionsOf(db, 'post', r.id, viewerId),
  }));
}

/** A discussion with all its posts in the order they were written. */
export function wireDiscussion(db: Db, row: DiscussionRow, viewerId: string): Record<string, unknown> {
  const posts = db.prepare('SELECT * FROM discussion_posts WHERE discussion_id = ? ORDER BY seq').all(row.id) as PostRow[];
  return {
    id: row.id,
    serverId: row.server_id,
    title: row.title,
    tags: tagsOf(row),
    pinned: row.pinned === 1,
    author: publicUsers(db, [row.author_id]).get(row.author_id),
    createdAt: row.created_at,
    posts: wirePosts(db, posts, viewerId),
  };
}
