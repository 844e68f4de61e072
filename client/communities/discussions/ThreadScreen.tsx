import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { Discussion, Post, User } from '../../core/api/records';
import { useShell } from '../../core/appContext';
import { ProfileAvatarButton } from '../../widgets/profile/ProfileAvatarButton';
import { ActionsMenu } from '../../ui/ActionsMenu';
import { Avatar } from '../../ui/Avatar';
import { requestConfirmation } from '../../ui/confirmService';
import { relativeTime } from '../../ui/dates';
import { Icon } from '../../ui/icons/Icon';
import { requestText, showAlert } from '../../ui/promptService';
import { EmojiImage } from '../../widgets/text/EmojiText';
import { EMOJI_CATEGORIES } from '../../widgets/text/emojiCatalogue';
import { MessageText } from '../../widgets/text/MessageText';
import type { MentionChannel } from '../../widgets/text/pieces';
import { useCommunityFrame } from '../communityContext';
import { SectionFrame } from '../SectionFrame';
import { moderates } from '../standing';
import { distinctAuthors, postCountText, threadOrder, toggledReactions } from './discussionLogic';
import { ThreadComposer } from './ThreadComposer';
import './discussions.css';

const ALL_EMOJI = EMOJI_CATEGORIES.flatMap((c) => c.emoji);
// A long thread is put on screen in slices: the first screenful paints at once, the rest follows frame by frame.
const FIRST_SLICE = 40;
const NEXT_SLICE = 150;

/** How many of `total` entries to render now; grows by a slice every frame until all are there. */
function useGrowingLimit(total: number): number {
  const [limit, setLimit] = useState(FIRST_SLICE);
  useEffect(() => {
    if (limit >= total) return;
    const frame = requestAnimationFrame(() => setLimit((l) => l + NEXT_SLICE));
    return () => cancelAnimationFrame(frame);
  }, [limit, total]);
  return limit;
}

/** One discussion: its header and menu, the posts with their answers, the composer and the "О теме" panel. */
export function ThreadScreen({ discussionId }: { discussionId: string }) {
  const { api, token, store, gate, router } = useShell();
  const { server } = useCommunityFrame();
  const me = gate.user.value!;
  const [state, setState] = useState<{ id: string; discussion: Discussion | null } | null>(null);
  const [replyTo, setReplyTo] = useState<Post | null>(null);
  const live = useRef(discussionId);
  live.current = discussionId;

  const reload = () =>
    api
      .getDiscussion(discussionId, token)
      .then((r) => r.discussion ?? null)
      .catch(() => null)
      .then((discussion) => {
        // A late answer for a thread the screen has left is dropped.
        if (live.current === discussionId) setState({ id: discussionId, discussion });
      });

  useEffect(() => {
    setState(null);
    setReplyTo(null);
    store.setActiveDiscussion(discussionId);
    store.markDiscussionRead(discussionId);
    void reload();
    return () => store.setActiveDiscussion(null);
  }, [discussionId, api, token]);

  const back = `/communities/${server.id}/discussions`;
  const discussion = state?.id === discussionId ? state.discussion : undefined;
  const entries = useMemo(() => threadOrder(discussion?.posts ?? []), [discussion?.posts]);
  const limit = useGrowingLimit(entries.length);
  if (discussion === undefined || discussion === null) {
    return (
      <div class="thread">
        <a class="thread__back" href={`#${back}`}>
          ← К обсуждениям
        </a>
        <p class="empty-note">{discussion === undefined ? 'Загрузка…' : 'Тема не найдена'}</p>
      </div>
    );
  }

  const mod = moderates(server, me);
  const isAuthor = discussion.author?.id === me.id;
  // Answers land later than the user's next steps: each change applies to the thread as it is then, never to the
  // copy it started from, so a post or a reaction made meanwhile stays.
  const patchDiscussion = (change: (d: Discussion) => Discussion) =>
    setState((s) => (s && s.id === discussionId && s.discussion ? { ...s, discussion: change(s.discussion) } : s));

  const react = (post: Post, emoji: string) => {
    patchDiscussion((d) => ({
      ...d,
      posts: d.posts.map((p) => (p.id === post.id ? { ...p, reactions: toggledReactions(p.reactions ?? [], emoji) } : p)),
    }));
    api.toggleReaction(post.id, emoji, token).catch(() => void reload());
  };
  const pin = async () => {
    try {
      const { pinned } = await api.pinDiscussion(discussion.id, token);
      patchDiscussion((d) => ({ ...d, pinned }));
    } catch {
      /* the mark stays as it was */
    }
  };
  const removeDiscussion = async () => {
    if (!(await requestConfirmation('Удалить обсуждение со всеми сообщениями?', { confirmLabel: 'Удалить', danger: true }))) return;
    try {
      await api.deleteDiscussion(discussion.id, token);
      router.navigate(back);
    } catch {
      /* nothing changes */
    }
  };
  const removePost = async (post: Post) => {
    if (!(await requestConfirmation('Удалить это сообщение?', { confirmLabel: 'Удалить', danger: true }))) return;
    try {
      await api.deletePost(post.id, token);
      if (replyTo?.id === post.id) setReplyTo(null);
      await reload();
    } catch {
      /* nothing changes */
    }
  };
  const report = async (post: Post) => {
    const reason = await requestText('Пожаловаться на это сообщение? Опишите причину (необязательно):');
    if (reason === null) return;
    try {
      await api.report('post', post.id, reason, token);
      void showAlert('Жалоба отправлена — модераторы её рассмотрят.');
    } catch {
      void showAlert('Не удалось отправить жалобу');
    }
  };

  const authors = distinctAuthors(discussion.posts);
  const now = new Date();

  return (
    <SectionFrame right={<AboutPanel discussion={discussion} authors={authors} now={now} />}>
      <div class="thread" data-testid="thread">
        <a class="thread__back" href={`#${back}`}>
          ← К обсуждениям
        </a>
        <header class="thread__head">
          <div class="thread__head-text">
            <h2 class="thread__title">
              {discussion.pinned && (
                <span class="thread__pin" title="Закреплённая тема" data-testid="thread-pinned">
                  <Icon name="pin" size={16} />
                </span>
              )}
              {discussion.title}
            </h2>
            {(discussion.tags ?? []).length > 0 && (
              <div class="discussion-card__tags">
                {discussion.tags!.map((t) => (
                  <span key={t} class="discussion-tag">
                    #{t}
                  </span>
                ))}
              </div>
            )}
            <p class="thread__meta">
              {postCountText(discussion.posts.length)} · автор {store.nameOf(discussion.author)}
              {discussion.createdAt && ` · ${relativeTime(new Date(discussion.createdAt), now)}`}
            </p>
          </div>
          {(mod || isAuthor) && (
            <ThreadMenu pinned={discussion.pinned === true} canPin={mod} onPin={() => void pin()} onDelete={() => void removeDiscussion()} />
          )}
        </header>
        <div class="thread__posts">
          {entries.length === 0 ? (
            <p class="empty-note">Пока нет сообщений — напишите первое.</p>
          ) : (
            entries.slice(0, limit).map(({ post, answer }) => (
              <PostView
                key={post.id}
                post={post}
                answer={answer}
                now={now}
                mine={post.author?.id === me.id}
                canDelete={mod || post.author?.id === me.id}
                onReact={(e) => react(post, e)}
                onReply={() => setReplyTo(post)}
                onReport={() => void report(post)}
                onDelete={() => void removePost(post)}
              />
            ))
          )}
        </div>
        <ThreadComposer
          discussionId={discussion.id}
          replyTo={replyTo}
          onCancelReply={() => setReplyTo(null)}
          onPosted={(post) => {
            setReplyTo(null);
            patchDiscussion((d) => ({ ...d, posts: [...d.posts, post] }));
          }}
        />
      </div>
    </SectionFrame>
  );
}

function ThreadMenu({ pinned, canPin, onPin, onDelete }: { pinned: boolean; canPin: boolean; onPin: () => void; onDelete: () => void }) {
  return (
    <ActionsMenu
      label="Действия с обсуждением"
      class="community-menu"
      listClass="community-menu__list"
      items={[
        canPin && { label: pinned ? 'Открепить' : 'Закрепить', icon: 'pin', run: onPin },
        { label: 'Удалить обсуждение', icon: 'close', danger: true, run: onDelete },
      ]}
    />
  );
}

interface PostViewProps {
  post: Post;
  answer: boolean;
  now: Date;
  mine: boolean;
  canDelete: boolean;
  onReact: (emoji: string) => void;
  onReply: () => void;
  onReport: () => void;
  onDelete: () => void;
}

function PostView({ post, answer, now, mine, canDelete, onReact, onReply, onReport, onDelete }: PostViewProps) {
  const { store, resolveUrl, openUserProfile, router, token } = useShell();
  const { server } = useCommunityFrame();
  const [row, setRow] = useState(false);
  const mentions = useMemo(() => new Map((server.members ?? []).map((m) => [m.id, m])), [server.members]);
  const channels = useMemo(() => new Map((server.channels ?? []).map((c) => [c.id, { ...c, serverId: server.id }])), [server.channels, server.id]);
  const author = post.author;
  const name = store.nameOf(author);
  const profile = () => author && openUserProfile(author);
  const openChannel = (c: MentionChannel) => router.navigate(`/communities/${server.id}/${c.type === 'voice' ? 'voice' : 'discussions'}`);
  const choose = (emoji: string) => {
    setRow(false);
    onReact(emoji);
  };
  const url = post.attachmentUrl ? resolveUrl(post.attachmentUrl) : null;
  return (
    <article class={answer ? 'thread-post thread-post--answer' : 'thread-post'} data-testid={answer ? 'thread-answer' : 'thread-post'}>
      {author ? (
        <span class="thread-post__avatar">
          <ProfileAvatarButton user={author} size={answer ? 30 : 38} online={store.onlineIds.value.has(author.id)} />
        </span>
      ) : (
        <Avatar name={name} size={answer ? 30 : 38} />
      )}
      <div class="thread-post__body">
        <div class="thread-post__top">
          <button type="button" class="thread-post__name" onClick={profile}>
            {name}
          </button>
          <span class="thread-post__time">{relativeTime(new Date(post.createdAt), now)}</span>
        </div>
        {post.content && (
          <div class="thread-post__text">
            <MessageText
              text={post.content}
              mentions={mentions}
              channels={channels}
              token={token}
              onUser={(id) => router.navigate(`/messages/${id}`)}
              onChannel={openChannel}
            />
          </div>
        )}
        {url &&
          (post.attachmentType?.startsWith('image') ? (
            <img
              class="thread-post__image"
              src={url}
              alt={post.attachmentName ?? ''}
              loading="lazy"
              data-testid="post-image"
              onClick={() => window.open(url, '_blank', 'noopener')}
            />
          ) : (
            <a class="thread-post__file" href={url} target="_blank" rel="noopener noreferrer" data-testid="post-file">
              <Icon name="link" size={14} /> {post.attachmentName || 'файл'}
            </a>
          ))}
        <div class="thread-post__actions">
          {(post.reactions ?? []).map((r) => (
            <button
              key={r.emoji}
              type="button"
              class={r.mine ? 'reaction-chip reaction-chip--mine' : 'reaction-chip'}
              aria-pressed={r.mine === true}
              data-testid="reaction-chip"
              onClick={() => choose(r.emoji)}
            >
              <EmojiImage emoji={r.emoji} resolveUrl={resolveUrl} /> {r.count}
            </button>
          ))}
          <button type="button" class="thread-post__action" aria-expanded={row} onClick={() => setRow(!row)}>
            Реакция
          </button>
          {!answer && (
            <button type="button" class="thread-post__action" onClick={onReply}>
              Ответить
            </button>
          )}
          {!mine && (
            <button type="button" class="thread-post__action" onClick={onReport}>
              Пожаловаться
            </button>
          )}
          {canDelete && (
            <button type="button" class="thread-post__action thread-post__action--danger" title="Удалить сообщение" onClick={onDelete}>
              Удалить
            </button>
          )}
        </div>
        {row && (
          <div class="thread-post__emoji-row" role="listbox" aria-label="Реакции">
            {ALL_EMOJI.map((e) => (
              <button key={e} type="button" class="thread-post__emoji" aria-label={e} onClick={() => choose(e)}>
                <EmojiImage emoji={e} resolveUrl={resolveUrl} />
              </button>
            ))}
          </div>
        )}
      </div>
    </article>
  );
}

function AboutPanel({ discussion, authors, now }: { discussion: Discussion; authors: User[]; now: Date }) {
  const { store } = useShell();
  return (
    <div class="discussions-panel">
      <h3>О теме</h3>
      {discussion.pinned && <p class="discussion-card__pin">Закреплённая тема</p>}
      <dl class="thread-facts">
        <dt>Автор</dt>
        <dd>{store.nameOf(discussion.author)}</dd>
        <dt>Создано</dt>
        <dd>{discussion.createdAt ? relativeTime(new Date(discussion.createdAt), now) : '—'}</dd>
        <dt>Сообщений</dt>
        <dd>{discussion.posts.length}</dd>
        <dt>Участников</dt>
        <dd>{authors.length}</dd>
      </dl>
      <h3>Активные участники</h3>
      {authors.length === 0 ? (
        <p class="empty-note">Пока никого</p>
      ) : (
        <div class="thread-authors">
          {authors.slice(0, 12).map((u) => (
            <span key={u.id} class="thread-authors__one">
              <ProfileAvatarButton user={u} size={32} online={store.onlineIds.value.has(u.id)} />
            </span>
          ))}
        </div>
      )}
    </div>
  );
}
