import { useEffect, useRef, useState } from 'preact/hooks';
import type { DiscussionSummary } from '../../core/api/records';
import { useShell } from '../../core/appContext';
import { messageOf } from '../../core/transport/apiError';
import { relativeTime } from '../../ui/dates';
import { Icon } from '../../ui/icons/Icon';
import { Modal } from '../../ui/Modal';
import { useCommunityFrame } from '../communityContext';
import { SectionFrame } from '../SectionFrame';
import { chips, filterDiscussions, parseTags, popularTags, postCountText, recentlyActive, TITLE_MAX, type ChipFilter } from './discussionLogic';
import { ProfileAvatarButton } from '../../widgets/profile/ProfileAvatarButton';
import './discussions.css';

/** The community's discussions: search, pinned and tag filters, the cards, and a dialog for a new topic. */
export function DiscussionsTab() {
  const { api, token, router } = useShell();
  const { server } = useCommunityFrame();
  const [list, setList] = useState<DiscussionSummary[] | null>(null);
  const [query, setQuery] = useState('');
  const [{ pinned, tag }, setChips] = useState<ChipFilter>(chips.all);
  // Choosing a tag keeps the pinned filter: the two combine.
  const setTag = (t: string | null) => setChips((f) => chips.tag(f, t));
  const [creating, setCreating] = useState(false);
  const now = new Date();

  const load = () => {
    let live = true;
    api
      .listDiscussions(server.id, token)
      .catch(() => [] as DiscussionSummary[])
      .then((ds) => live && setList(ds));
    return () => {
      live = false;
    };
  };
  useEffect(load, [server.id, api, token]);

  const open = (id: string) => router.navigate(`/communities/${server.id}/discussions/${id}`);
  const shown = filterDiscussions(list ?? [], { pinned, tag, query });
  const tags = popularTags(list ?? []);
  const recent = recentlyActive(list ?? []);

  const right = (
    <div class="discussions-panel">
      <h3>Популярные теги</h3>
      {tags.length === 0 ? (
        <p class="empty-note">Тегов пока нет</p>
      ) : (
        <div class="discussions-panel__tags">
          {tags.map((t) => (
            <button key={t.tag} type="button" class="discussion-tag" onClick={() => setTag(t.tag)}>
              #{t.tag} <b>{t.count}</b>
            </button>
          ))}
        </div>
      )}
      <h3>Недавно активные</h3>
      {recent.length === 0 ? (
        <p class="empty-note">Пока пусто</p>
      ) : (
        <ul class="discussions-panel__recent">
          {recent.map((d) => (
            <li key={d.id}>
              <button type="button" class="discussions-panel__row" onClick={() => open(d.id)}>
                <span class="discussions-panel__title">{d.title}</span>
                <span class="discussions-panel__meta">
                  {postCountText(d.posts ?? 0)}
                  {d.updatedAt && ` · ${relativeTime(new Date(d.updatedAt), now)}`}
                </span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );

  return (
    <SectionFrame right={right}>
      <div class="discussions" data-testid="discussions">
        <header class="discussions__head">
          <div>
            <h2>Обсуждения</h2>
            <p class="discussions__sub">Темы и разговоры сообщества</p>
          </div>
          <button type="button" class="btn btn--primary" onClick={() => setCreating(true)}>
            <Icon name="plus" size={16} />
            Начать обсуждение
          </button>
        </header>
        <input
          class="input"
          type="search"
          placeholder="Поиск обсуждений"
          aria-label="Поиск обсуждений"
          value={query}
          onInput={(e) => setQuery(e.currentTarget.value)}
        />
        <div class="discussions__chips">
          <button type="button" class={!pinned && tag === null ? 'chip chip--on' : 'chip'} onClick={() => setChips(chips.all())}>
            Все
          </button>
          <button type="button" class={pinned ? 'chip chip--on' : 'chip'} aria-pressed={pinned} onClick={() => setChips(chips.pinned)}>
            Закреплённые
          </button>
          {tag !== null && (
            <button type="button" class="chip chip--on" aria-label={`Снять фильтр ${tag}`} onClick={() => setTag(null)}>
              {tag} ✕
            </button>
          )}
        </div>
        {list === null ? (
          <p class="empty-note">Загрузка…</p>
        ) : shown.length === 0 ? (
          <p class="empty-note">{list.length === 0 ? 'Обсуждений пока нет. Начните первое!' : 'Ничего не найдено'}</p>
        ) : (
          <div class="discussions__list">
            {shown.map((d) => (
              <DiscussionCard key={d.id} d={d} now={now} onOpen={() => open(d.id)} onTag={setTag} />
            ))}
          </div>
        )}
      </div>
      {creating && (
        <CreateDiscussionDialog
          serverId={server.id}
          onClose={() => setCreating(false)}
          onCreated={(id) => {
            setCreating(false);
            load();
            open(id);
          }}
        />
      )}
    </SectionFrame>
  );
}

function DiscussionCard({ d, now, onOpen, onTag }: { d: DiscussionSummary; now: Date; onOpen: () => void; onTag: (t: string) => void }) {
  const { store, openUserProfile } = useShell();
  const unread = store.unreadDiscussions.value[d.id]?.count ?? 0;
  const author = d.author;
  const profile = (e: Event) => {
    e.stopPropagation();
    if (author) openUserProfile(author);
  };
  return (
    // A click anywhere on the card opens the topic; for the keyboard, the title is the topic's button.
    <article class={d.pinned ? 'discussion-card discussion-card--pinned' : 'discussion-card'} data-testid="discussion-card" onClick={onOpen}>
      {d.pinned && (
        <span class="discussion-card__pin">
          <Icon name="pin" size={13} /> Закреплённая тема
        </span>
      )}
      <h3 class="discussion-card__title">
        <button
          type="button"
          class="discussion-card__open"
          onClick={(e) => {
            e.stopPropagation();
            onOpen();
          }}
        >
          {d.title}
        </button>
        {unread > 0 && (
          <span role="img" class="discussion-badge" data-testid="discussion-unread" aria-label={`Новых: ${unread}`}>
            {unread}
          </span>
        )}
      </h3>
      {d.preview && <p class="discussion-card__preview">{d.preview}</p>}
      {(d.tags ?? []).length > 0 && (
        <div class="discussion-card__tags">
          {d.tags!.map((t) => (
            <button
              key={t}
              type="button"
              class="discussion-tag"
              onClick={(e) => {
                e.stopPropagation();
                onTag(t);
              }}
            >
              #{t}
            </button>
          ))}
        </div>
      )}
      <footer class="discussion-card__foot">
        {author && (
          <span class="discussion-card__author">
            <ProfileAvatarButton user={author} size={22} online={store.onlineIds.value.has(author.id)} />
            <button type="button" class="name-button" onClick={profile}>
              {store.nameOf(author)}
            </button>
          </span>
        )}
        <span class="discussion-card__meta">
          {postCountText(d.posts ?? 0)}
          {d.updatedAt && ` · ${relativeTime(new Date(d.updatedAt), now)}`}
        </span>
      </footer>
    </article>
  );
}

function CreateDiscussionDialog({ serverId, onClose, onCreated }: { serverId: string; onClose: () => void; onCreated: (id: string) => void }) {
  const { api, token } = useShell();
  const [title, setTitle] = useState('');
  const [content, setContent] = useState('');
  const [tags, setTags] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), []);
  const ready = !busy && title.trim() !== '';
  const create = async () => {
    if (!ready) return;
    setBusy(true);
    setError('');
    try {
      const { id } = await api.createDiscussion(serverId, title.trim(), content.trim(), parseTags(tags), token);
      setTitle('');
      setContent('');
      setTags('');
      onCreated(id);
    } catch (e) {
      setError(messageOf(e, 'Не удалось создать'));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Modal title="Новое обсуждение" onClose={onClose} width={480}>
      <form
        class="communities-form"
        onSubmit={(e) => {
          e.preventDefault();
          void create();
        }}
      >
        <label class="field">
          <span class="field__label">Заголовок</span>
          <input ref={field} maxLength={TITLE_MAX} placeholder="О чём тема?" value={title} onInput={(e) => setTitle(e.currentTarget.value)} />
        </label>
        <label class="field">
          <span class="field__label">Первое сообщение</span>
          <textarea rows={4} placeholder="Опишите тему…" value={content} onInput={(e) => setContent(e.currentTarget.value)} />
        </label>
        <label class="field">
          <span class="field__label">Теги (через запятую)</span>
          <input placeholder="дизайн, ui, идеи" value={tags} onInput={(e) => setTags(e.currentTarget.value)} />
        </label>
        {error && (
          <p class="form-error" role="alert">
            {error}
          </p>
        )}
        <div class="communities-form__foot">
          <button type="submit" class="btn btn--primary" disabled={!ready}>
            Создать обсуждение
          </button>
        </div>
      </form>
    </Modal>
  );
}
