import type { FastifyInstance } from 'fastify';
import type { ServiceContext } from '../http/context.js';
import { badRequest, forbidden, notFound } from '../http/errors.js';
import { objectBody, optionalText, requiredText } from '../http/validate.js';
import { requireSession } from '../http/session.js';
import { memberIdsOf, membership, serverById, type MemberRow, type ServerRow } from '../store/communities.js';
import {
  addPost,
  createDiscussion,
  deleteDiscussion,
  deletePost,
  discussionById,
  listDiscussions,
  postById,
  togglePinnedDiscussion,
  wireDiscussion,
  wirePosts,
  type DiscussionRow,
} from '../store/discussions.js';
import { parseAttachment, parseEmoji, toggleReaction } from '../store/messages.js';
import type { UserRow } from '../store/users.js';
import { communityTexts } from './communities.js';
import { refuseBystander } from './members.js';

export const discussionTexts = {
  notFound: 'Обсуждение не найдено',
  postNotFound: 'Сообщение не найдено',
  title: 'Заголовок — от 1 до 120 символов',
  tags: 'Некорректные теги',
  content: 'Сообщение слишком длинное',
  empty: 'Пустое сообщение',
  parent: 'Сообщение для ответа не найдено',
  nested: 'Отвечать можно только на сообщения верхнего уровня',
  pinRights: 'Закреплять обсуждения могут только модераторы',
  deleteRights: 'Удалить может только автор или модератор',
} as const;

const TITLE_MAX = 120;
const CONTENT_MAX = 4000;
const TAGS_MAX = 20;
const TAG_MAX = 50;
// A member named in a post, as the client writes it.
const MENTION = /<@([^&>\s]+)>/g;

/** Owner, service administrator, or a community administrator or moderator. */
function moderates(server: ServerRow, user: UserRow, member: MemberRow): boolean {
  return server.owner_id === user.id || user.is_admin === 1 || member.role === 'admin' || member.role === 'moderator';
}

function parseTitle(raw: string): string {
  const title = raw.trim();
  if (title.length === 0 || title.length > TITLE_MAX) throw badRequest(discussionTexts.title);
  return title;
}

/** Tags trimmed, empty ones dropped, repeats kept once. */
function parseTags(value: unknown): string[] {
  if (value === undefined || value === null) return [];
  if (!Array.isArray(value)) throw badRequest(discussionTexts.tags);
  const tags: string[] = [];
  for (const v of value) {
    if (typeof v !== 'string') throw badRequest(discussionTexts.tags);
    const tag = v.trim();
    if (tag.length > TAG_MAX) throw badRequest(discussionTexts.tags);
    if (tag && !tags.includes(tag)) tags.push(tag);
  }
  if (tags.length > TAGS_MAX) throw badRequest(discussionTexts.tags);
  return tags;
}

function parseContent(value: string | undefined): string {
  const content = (value ?? '').trim();
  if (content.length > CONTENT_MAX) throw badRequest(discussionTexts.content);
  return content;
}

export function discussionRoutes(app: FastifyInstance, { db, hub, uploads, pusher }: ServiceContext): void {
  /** The community and the caller's membership; outsiders are told it does not exist. */
  const memberOf = (serverId: string, user: UserRow): { server: ServerRow; member: MemberRow } => {
    const server = serverById(db, serverId);
    const member = server && membership(db, server.id, user.id);
    if (!server || !member) throw notFound(communityTexts.notFound);
    return { server, member };
  };
  /** A discussion the caller can see: one of a community they are in. */
  const visibleDiscussion = (id: string, user: UserRow) => {
    const discussion = discussionById(db, id);
    const server = discussion && serverById(db, discussion.server_id);
    const member = server && membership(db, server.id, user.id);
    if (!discussion || !server || !member) throw notFound(discussionTexts.notFound);
    return { discussion, server, member };
  };
  const visiblePost = (id: string, user: UserRow) => {
    const post = postById(db, id);
    if (!post) throw notFound(discussionTexts.postNotFound);
    try {
      return { post, ...visibleDiscussion(post.discussion_id, user) };
    } catch {
      throw notFound(discussionTexts.postNotFound);
    }
  };
  /** Tells the other members; the author's own devices already show the post. */
  const announce = (discussion: DiscussionRow, authorId: string): void => {
    const others = memberIdsOf(db, discussion.server_id).filter((id) => id !== authorId);
    hub.toUsers(others, 'discussion_activity', {
      discussionId: discussion.id,
      serverId: discussion.server_id,
      title: discussion.title,
      authorId,
    });
  };
  /** Members named in a post (`<@id>`) other than its author are told by push when away. */
  const pushMentions = (discussion: DiscussionRow, author: UserRow, content: string): void => {
    const members = new Set(memberIdsOf(db, discussion.server_id));
    const named = new Set([...content.matchAll(MENTION)].map((m) => m[1]));
    for (const id of named) {
      if (id === author.id || !members.has(id)) continue;
      pusher.notify(id, {
        kind: 'mention',
        title: discussion.title,
        body: `${author.display_name || author.username} упоминает вас`,
        data: { type: 'mention', serverId: discussion.server_id, discussionId: discussion.id },
      });
    }
  };

  app.get<{ Params: { serverId: string } }>('/servers/:serverId/discussions', async (req) => {
    const { user } = requireSession(db, req);
    const { server } = memberOf(req.params.serverId, user);
    return { discussions: listDiscussions(db, server.id) };
  });

  app.post<{ Params: { serverId: string } }>('/servers/:serverId/discussions', async (req) => {
    const { user } = requireSession(db, req);
    const { server } = memberOf(req.params.serverId, user);
    refuseBystander(db, server.id, user.id);
    const body = objectBody(req.body);
    const title = parseTitle(requiredText(body, 'title', discussionTexts.title));
    const content = parseContent(optionalText(body, 'content', discussionTexts.empty));
    const tags = parseTags(body.tags);
    const id = db.transaction(() => {
      const created = createDiscussion(db, server.id, user.id, title, tags);
      // A topic opened without a first message starts with no posts.
      if (content) addPost(db, { discussionId: created, authorId: user.id, parentId: null, content });
      return created;
    })();
    const created = discussionById(db, id)!;
    announce(created, user.id);
    if (content) pushMentions(created, user, content);
    return { id };
  });

  app.get<{ Params: { discussionId: string } }>('/discussions/:discussionId', async (req) => {
    const { user } = requireSession(db, req);
    const { discussion } = visibleDiscussion(req.params.discussionId, user);
    return { discussion: wireDiscussion(db, discussion, user.id) };
  });

  app.post<{ Params: { discussionId: string } }>('/discussions/:discussionId/posts', async (req) => {
    const { user } = requireSession(db, req);
    const { discussion } = visibleDiscussion(req.params.discussionId, user);
    refuseBystander(db, discussion.server_id, user.id);
    const body = objectBody(req.body);
    const content = parseContent(optionalText(body, 'content', discussionTexts.empty));
    const attachment = parseAttachment(uploads, user.id, body.attachment);
    if (!content && !attachment) throw badRequest(discussionTexts.empty);
    let parentId: string | null = null;
    if (body.parentId !== undefined && body.parentId !== null) {
      const parent = typeof body.parentId === 'string' ? postById(db, body.parentId) : undefined;
      if (!parent || parent.discussion_id !== discussion.id) throw badRequest(discussionTexts.parent);
      if (parent.parent_id !== null) throw badRequest(discussionTexts.nested);
      parentId = parent.id;
    }
    const row = addPost(db, { discussionId: discussion.id, authorId: user.id, parentId, content, attachment });
    announce(discussion, user.id);
    pushMentions(discussion, user, content);
    return { post: wirePosts(db, [row], user.id)[0] };
  });

  app.post<{ Params: { postId: string } }>('/posts/:postId/reactions', async (req) => {
    const { user } = requireSession(db, req);
    const { post, server } = visiblePost(req.params.postId, user);
    refuseBystander(db, server.id, user.id);
    const emoji = parseEmoji(objectBody(req.body).emoji);
    toggleReaction(db, 'post', post.id, user.id, emoji);
    return {};
  });

  app.post<{ Params: { discussionId: string } }>('/discussions/:discussionId/pin', async (req) => {
    const { user } = requireSession(db, req);
    const { discussion, server, member } = visibleDiscussion(req.params.discussionId, user);
    if (!moderates(server, user, member)) throw forbidden(discussionTexts.pinRights);
    return { pinned: togglePinnedDiscussion(db, discussion.id) };
  });

  app.delete<{ Params: { discussionId: string } }>('/discussions/:discussionId', async (req) => {
    const { user } = requireSession(db, req);
    const { discussion, server, member } = visibleDiscussion(req.params.discussionId, user);
    if (discussion.author_id !== user.id && !moderates(server, user, member)) throw forbidden(discussionTexts.deleteRights);
    uploads.releasing((release) => deleteDiscussion(db, discussion.id, release));
    return {};
  });

  app.delete<{ Params: { postId: string } }>('/posts/:postId', async (req) => {
    const { user } = requireSession(db, req);
    const { post, server, member } = visiblePost(req.params.postId, user);
    if (post.author_id !== user.id && !moderates(server, user, member)) throw forbidden(discussionTexts.deleteRights);
    uploads.releasing((release) => deletePost(db, post, release));
    return {};
  });
}
