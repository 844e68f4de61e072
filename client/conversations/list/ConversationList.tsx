import { useEffect, useState } from 'preact/hooks';
import type { ConversationSummary, GroupConversation } from '../../core/api/records';
import { persistentStore, type KeyValueStore } from '../../core/platform/keyValueStore';
import { useShell } from '../../core/appContext';
import { Avatar } from '../../ui/Avatar';
import { badgeCount, listTime, parseTime } from '../../ui/dates';
import { Icon } from '../../ui/icons/Icon';
import { PageFrame } from '../../ui/PageFrame';
import { useNarrow } from '../../ui/useMediaQuery';
import { ListPreview } from '../../widgets/text/ListPreview';
import { CallButton } from '../../calls/CallButton';
import {
  dialogCount,
  directLastLine,
  groupLastLine,
  groupUnread,
  hideConversation,
  readHidden,
  TABS,
  tabCounts,
  tabOf,
  visibleRows,
  type HiddenMap,
  type ListTab,
} from './listRules';
import { NewMessageChooser } from './NewMessageChooser';
import { SideNav } from './SideNav';
import './list.css';

/** The tab handed over in the address (`#/messages?tab=groups`). */
function tabFromAddress(): ListTab {
  const q = location.hash.split('?')[1] ?? '';
  return tabOf(new URLSearchParams(q).get('tab'));
}

function timeLabel(at: string | null | undefined, now: Date): string {
  const t = parseTime(at);
  return t === null ? '' : listTime(new Date(t), now);
}

/** Every conversation, direct and group, with tabs and a name search. */
export function ConversationList({ storage = persistentStore }: { storage?: KeyValueStore }) {
  const narrow = useNarrow();
  return narrow ? <NarrowList /> : <WideList storage={storage} />;
}

function useListData(tab: ListTab, query: string, hidden: HiddenMap, applyHidden: boolean) {
  const { store } = useShell();
  const input = {
    conversations: store.conversations.value,
    groups: store.groupDms.value,
    unreadDms: store.unreadDms.value,
    unreadGroups: store.unreadGroupDms.value,
  };
  return {
    rows: visibleRows({ ...input, nameOf: store.nameOf, hidden, applyHidden, query, tab }),
    counts: tabCounts(input, store.incoming.value.length),
  };
}

function WideList({ storage }: { storage: KeyValueStore }) {
  const { store, openFlow } = useShell();
  const [tab, setTab] = useState<ListTab>(tabFromAddress);
  const [query, setQuery] = useState('');
  const [hidden, setHidden] = useState<HiddenMap>(() => readHidden(storage));
  useEffect(() => {
    const follow = () => setTab(tabFromAddress());
    window.addEventListener('hashchange', follow);
    return () => window.removeEventListener('hashchange', follow);
  }, []);
  const { rows, counts } = useListData(tab, query, hidden, true);
  const now = new Date(store.now.value || Date.now());
  // The address follows the tab, so a reload shows the same list.
  const chooseTab = (next: ListTab) => {
    setTab(next);
    history.replaceState(null, '', `${location.pathname}${location.search}#/messages${next === 'all' ? '' : `?tab=${next}`}`);
  };

  const summary = (
    <section class="list-summary">
      <h3>Сводка сообщений</h3>
      <div class="list-summary__figure">
        <b data-testid="summary-unread">{counts.unread}</b>
        <span>Непрочитанных диалогов</span>
      </div>
      <div class="list-summary__figure">
        <b data-testid="summary-active">{counts.all}</b>
        <span>Активных диалогов</span>
      </div>
    </section>
  );

  return (
    <PageFrame sidebar={<SideNav activeTab={tab} onTab={chooseTab} />} right={summary}>
      <div class="conversation-list" data-testid="conversation-list">
        <h1>Личные и групповые диалоги</h1>
        <input
          class="input conversation-list__search"
          type="search"
          placeholder="Найти диалог"
          aria-label="Найти диалог"
          value={query}
          onInput={(e) => setQuery(e.currentTarget.value)}
        />
        {tab === 'requests' ? (
          <p class="empty-note">Заявки в друзья находятся во вкладке «Друзья»</p>
        ) : (
          <>
            {tab !== 'groups' && (
              <section aria-label="Личные диалоги">
                <h2 class="conversation-list__section">Личные диалоги</h2>
                {rows.direct.length === 0 ? (
                  <p class="empty-note">Личных диалогов пока нет</p>
                ) : (
                  <ul class="rows">
                    {rows.direct.map((c) => (
                      <DirectRow
                        key={c.user.id}
                        row={c}
                        now={now}
                        size={48}
                        wide
                        onHide={() => setHidden((h) => hideConversation(storage, h, c.user.id, new Date()))}
                      />
                    ))}
                  </ul>
                )}
              </section>
            )}
            {tab !== 'direct' && (
              <section aria-label="Групповые чаты">
                <h2 class="conversation-list__section">Групповые чаты</h2>
                <GroupRows groups={rows.groups} now={now} wide query={query} onCreate={() => openFlow('group-dm')} />
              </section>
            )}
            {rows.counted >= 1 && <p class="conversation-list__footer">{dialogCount(rows.counted)}</p>}
          </>
        )}
      </div>
    </PageFrame>
  );
}

function DirectRow({
  row,
  now,
  size,
  wide,
  onHide,
  trailing,
}: {
  row: ConversationSummary;
  now: Date;
  size: number;
  wide: boolean;
  onHide?: () => void;
  trailing?: preact.ComponentChildren;
}) {
  const { store, router, resolveUrl } = useShell();
  const u = row.user;
  const name = store.nameOf(u);
  const friend = store.friends.value.some((f) => f.id === u.id);
  const unread = store.unreadDms.value[u.id] ?? 0;
  const line = directLastLine(row);
  const open = () => router.navigate(`/messages/${u.id}`);
  return (
    <li class={unread > 0 ? 'conv-row conv-row--unread' : 'conv-row'} data-testid="conversation-row" data-peer={u.id}>
      <a class="conv-row__main" href={`#/messages/${u.id}`}>
        <Avatar name={name} src={u.avatarUrl ? resolveUrl(u.avatarUrl) : null} size={size} online={store.onlineIds.value.has(u.id)} />
        <span class="conv-row__body">
          <span class="conv-row__top">
            <b class="conv-row__name">{name}</b>
            {wide && unread > 0 && <span class="tag tag--accent">новое</span>}
            <time class="conv-row__time">{timeLabel(row.lastAt, now)}</time>
          </span>
          <span class="conv-row__bottom">
            <span class="conv-row__line" data-testid="conversation-preview">
              {'text' in line ? <ListPreview text={line.text} resolveUrl={resolveUrl} /> : line.label}
            </span>
            {unread > 0 && (
              <span class="badge" data-testid="conversation-unread">
                {badgeCount(unread)}
              </span>
            )}
          </span>
        </span>
      </a>
      {wide ? (
        <span class="conv-row__actions">
          <button type="button" class="btn btn--ghost btn--small" onClick={open}>
            Написать
          </button>
          <CallButton peer={u} class="icon-button" title={`Позвонить ${name}`} />
          <button type="button" class="icon-button" title="Убрать из списка" aria-label="Убрать из списка" onClick={onHide}>
            <Icon name="close" size={18} />
          </button>
        </span>
      ) : (
        // The favourites section puts its pin here; elsewhere a friend can be called from the row.
        (trailing ?? (friend ? <CallButton peer={u} class="icon-button" /> : null))
      )}
    </li>
  );
}

function GroupRows({
  groups,
  now,
  wide,
  query,
  onCreate,
}: {
  groups: GroupConversation[];
  now: Date;
  wide: boolean;
  query: string;
  onCreate: () => void;
}) {
  const { store, router } = useShell();
  if (groups.length === 0) {
    return query.trim() ? (
      <p class="empty-note">Группы не найдены</p>
    ) : (
      <button type="button" class="btn btn--ghost conversation-list__create" onClick={onCreate}>
        Создайте первый групповой чат
      </button>
    );
  }
  return (
    <ul class="rows">
      {groups.map((g) => {
        const unread = groupUnread(g, store.unreadGroupDms.value);
        const last = groupLastLine(g, store.nameOf, !wide);
        return (
          <li key={g.id} class={unread > 0 ? 'conv-row conv-row--unread' : 'conv-row'} data-testid="group-row">
            <a class="conv-row__main" href={`#/messages/group/${g.id}`}>
              <Avatar name={g.name} size={wide ? 48 : 46} />
              <span class="conv-row__body">
                <span class="conv-row__top">
                  <b class="conv-row__name">{g.name}</b>
                  {wide && (
                    <span class="conv-row__members">
                      <Icon name="users" size={14} /> {g.members?.length ?? 0}
                    </span>
                  )}
                  {wide && unread > 0 && <span class="tag tag--accent">новое</span>}
                  <time class="conv-row__time">{timeLabel(g.updatedAt, now)}</time>
                </span>
                <span class="conv-row__bottom">
                  <span class="conv-row__line">
                    {'sender' in last ? (
                      <>
                        {last.sender}: {'text' in last.line ? <ListPreview text={last.line.text} /> : last.line.label}
                      </>
                    ) : (
                      last.label
                    )}
                  </span>
                  {unread > 0 && <span class="badge">{badgeCount(unread)}</span>}
                </span>
              </span>
            </a>
            {wide && (
              <span class="conv-row__actions">
                <button type="button" class="btn btn--ghost btn--small" onClick={() => router.navigate(`/messages/group/${g.id}`)}>
                  Открыть
                </button>
              </span>
            )}
          </li>
        );
      })}
    </ul>
  );
}

function NarrowList() {
  const { store, router, openFlow } = useShell();
  const [tab, setTab] = useState<ListTab>('all');
  const [query, setQuery] = useState('');
  const [searching, setSearching] = useState(false);
  const [choosing, setChoosing] = useState(false);
  const { rows, counts } = useListData(tab, query, {}, false);
  const now = new Date(store.now.value || Date.now());
  const favourites = store.conversations.value.filter((c) => c.user && store.favorites.value.has(c.user.id));

  return (
    <div class="narrow-list" data-testid="conversation-list">
      <header class="narrow-header">
        <div>
          <h1>Сообщения</h1>
          <p>Личные и групповые диалоги</p>
        </div>
        <div class="narrow-header__actions">
          <button
            type="button"
            class="icon-button"
            aria-label="Поиск"
            title="Поиск"
            aria-pressed={searching}
            onClick={() => {
              if (searching) setQuery('');
              setSearching(!searching);
            }}
          >
            <Icon name="search" />
          </button>
          <button type="button" class="icon-button" aria-label="Новое сообщение" title="Новое сообщение" onClick={() => setChoosing(true)}>
            <Icon name="edit" />
          </button>
        </div>
      </header>
      {searching && (
        <input
          class="input conversation-list__search"
          type="search"
          placeholder="Найти диалог"
          aria-label="Найти диалог"
          value={query}
          onInput={(e) => setQuery(e.currentTarget.value)}
          autoFocus
        />
      )}
      <div class="chips" role="tablist">
        {TABS.map((t) => (
          <button key={t.key} type="button" role="tab" aria-selected={tab === t.key} class={tab === t.key ? 'chip chip--on' : 'chip'} onClick={() => setTab(t.key)}>
            {t.label}
            {counts[t.key] > 0 && <span class="chip__count">{counts[t.key]}</span>}
          </button>
        ))}
      </div>
      {tab === 'requests' ? (
        <div class="empty-note">
          <p>Заявки в друзья — во вкладке «Друзья»</p>
          <button type="button" class="btn btn--primary" onClick={() => router.navigate('/friends')}>
            Открыть «Друзья»
          </button>
        </div>
      ) : (
        <>
          {tab === 'all' && !query.trim() && favourites.length > 0 && (
            <section aria-label="Закреплённые">
              <h2 class="conversation-list__section">Закреплённые</h2>
              <ul class="rows">
                {favourites.map((c) => (
                  <DirectRow
                    key={c.user.id}
                    row={c}
                    now={now}
                    size={46}
                    wide={false}
                    trailing={
                      <button type="button" class="icon-button" title="Открепить" aria-label="Открепить" onClick={() => store.toggleFavorite(c.user.id)}>
                        <Icon name="pin" size={18} />
                      </button>
                    }
                  />
                ))}
              </ul>
            </section>
          )}
          {tab !== 'groups' && (
            <section aria-label="Личные диалоги">
              <h2 class="conversation-list__section">Личные диалоги</h2>
              {rows.direct.length === 0 ? (
                <p class="empty-note">Личных диалогов пока нет</p>
              ) : (
                <ul class="rows">
                  {rows.direct.map((c) => (
                    <DirectRow key={c.user.id} row={c} now={now} size={46} wide={false} />
                  ))}
                </ul>
              )}
            </section>
          )}
          {tab !== 'direct' && (
            <section aria-label="Групповые чаты">
              <h2 class="conversation-list__section">Групповые чаты</h2>
              <GroupRows groups={rows.groups} now={now} wide={false} query={query} onCreate={() => openFlow('group-dm')} />
            </section>
          )}
        </>
      )}
      <p class="side-nav__note">
        <Icon name="lock" size={16} />
        Ваши личные сообщения защищены. Никто, кроме участников диалога, не может их прочитать.
      </p>
      {choosing && (
        <NewMessageChooser
          variant="friends"
          avatarSize={40}
          onClose={() => setChoosing(false)}
          onNewGroup={() => {
            setChoosing(false);
            openFlow('group-dm');
          }}
        />
      )}
    </div>
  );
}
