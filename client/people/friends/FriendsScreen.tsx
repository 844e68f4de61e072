import { useState } from 'preact/hooks';
import type { FriendRequest, User } from '../../core/api/records';
import { useShell } from '../../core/appContext';
import { Avatar } from '../../ui/Avatar';
import { requestConfirmation } from '../../ui/confirmService';
import { Icon } from '../../ui/icons/Icon';
import { PageFrame } from '../../ui/PageFrame';
import { useNarrow } from '../../ui/useMediaQuery';
import { CallButton } from '../../calls/CallButton';
import { presenceLine } from '../../widgets/profile/presenceLine';
import { AddFriendDialog } from './AddFriendDialog';
import { FriendProfileDialog } from './FriendProfileDialog';
import { FRIENDS_FILTERS, filterCounts, friendsOfFilter, type FriendsFilter, type FriendsInput } from './friendsView';
import './friends.css';

const ACTIVITY_SHOWN = 7;

/** Texts that differ between the narrow and the wide layout. */
const TEXTS = {
  narrow: {
    incoming: 'Хотел(а) бы добавить вас в друзья',
    empty: {
      search: 'Никого не нашлось',
      favorites: 'Пока нет избранных — отмечайте друзей звёздочкой',
      online: 'Сейчас никого нет в сети',
      all: 'Пока нет друзей — добавьте кого-нибудь по логину',
    },
  },
  wide: {
    incoming: 'Хочет добавить вас в друзья',
    empty: {
      search: 'Никого не нашлось',
      favorites: 'Пока нет избранных. Отмечайте друзей звёздочкой.',
      online: 'Сейчас никого нет в сети',
      all: 'Пока нет друзей. Добавьте кого-нибудь по логину.',
    },
  },
} as const;

type Layout = keyof typeof TEXTS;

/** The friends screen: friends by filter with search, incoming and outgoing requests, adding by login. */
export function FriendsScreen() {
  const { store } = useShell();
  const narrow = useNarrow();
  const [filter, setFilter] = useState<FriendsFilter>('all');
  const [query, setQuery] = useState('');
  const [searching, setSearching] = useState(false);
  const [adding, setAdding] = useState(false);
  const [profile, setProfile] = useState<User | null>(null);

  const input: FriendsInput = {
    friends: store.friends.value,
    online: store.onlineIds.value,
    favorites: store.favorites.value,
    incomingCount: store.incoming.value.length,
    nameOf: store.nameOf,
  };
  const counts = filterCounts(input);
  const layout: Layout = narrow ? 'narrow' : 'wide';
  const body = (
    <FriendsBody
      layout={layout}
      input={input}
      filter={filter}
      query={query}
      onOpen={setProfile}
      onAdd={() => setAdding(true)}
    />
  );

  const filters = (
    <div class={narrow ? 'friends-chips' : 'friends-filters'} role="tablist" aria-label="Фильтры друзей">
      {FRIENDS_FILTERS.map((f) => (
        <button
          key={f.id}
          type="button"
          role="tab"
          aria-selected={filter === f.id}
          class={narrow ? `chip${filter === f.id ? ' chip--on' : ''}` : `friends-filter${filter === f.id ? ' friends-filter--on' : ''}`}
          onClick={() => setFilter(f.id)}
          data-testid={`friends-filter-${f.id}`}
        >
          <span>{f.label}</span>
          <span class="friends-filter__count" data-testid={`friends-count-${f.id}`}>
            {counts[f.id]}
          </span>
        </button>
      ))}
    </div>
  );
  const searchField = (
    <input
      class="input friends-search"
      type="search"
      placeholder="Найти друзей"
      aria-label="Найти друзей"
      value={query}
      onInput={(e) => setQuery(e.currentTarget.value)}
    />
  );

  const dialogs = (
    <>
      {adding && <AddFriendDialog onClose={() => setAdding(false)} />}
      {profile && <FriendProfileDialog user={profile} narrow={narrow} onClose={() => setProfile(null)} />}
    </>
  );

  if (narrow) {
    return (
      <div class="friends friends--narrow">
        <header class="friends-narrow__head">
          <div>
            <h1>Друзья</h1>
            <p class="friends__online-note">
              <span class="friends__dot" /> {counts.online} в сети
            </p>
          </div>
          <div class="friends-narrow__actions">
            <button
              type="button"
              class="icon-button"
              title="Поиск"
              aria-label="Поиск"
              aria-pressed={searching}
              onClick={() => {
                setSearching(!searching);
                setQuery('');
              }}
            >
              <Icon name="search" />
            </button>
            <button type="button" class="btn btn--primary btn--small" onClick={() => setAdding(true)}>
              <Icon name="plus" size={16} /> Добавить
            </button>
          </div>
        </header>
        {searching && searchField}
        {filters}
        {body}
        {filter === 'all' && (
          <p class="friends__note">
            <Icon name="chat" size={14} /> Переписка откроется во вкладке «Сообщения»
          </p>
        )}
        {dialogs}
      </div>
    );
  }

  return (
    <>
      <PageFrame
        sidebar={
          <div class="friends-side">
            <h2 class="friends-side__title">Друзья</h2>
            {filters}
            <button type="button" class="btn btn--primary" onClick={() => setAdding(true)}>
              <Icon name="plus" size={16} /> Добавить друга
            </button>
            <p class="friends__note">
              Переписка откроется во вкладке <b>Сообщения</b>
            </p>
          </div>
        }
        right={<FriendsActivity input={input} onAll={() => setFilter('online')} onFavorites={() => setFilter('favorites')} onOpen={setProfile} />}
      >
        <div class="friends friends--wide">
          <header class="friends-wide__head">
            <div>
              <h1>Друзья</h1>
              <p class="friends__sub">Контакты и заявки</p>
            </div>
            <div class="friends-wide__search">
              {searchField}
              <button type="button" class="btn btn--ghost btn--small" tabIndex={-1} aria-hidden="true">
                Фильтры
              </button>
            </div>
          </header>
          {body}
        </div>
      </PageFrame>
      {dialogs}
    </>
  );
}

function FriendsBody({
  layout,
  input,
  filter,
  query,
  onOpen,
  onAdd,
}: {
  layout: Layout;
  input: FriendsInput;
  filter: FriendsFilter;
  query: string;
  onOpen: (u: User) => void;
  onAdd: () => void;
}) {
  const { store } = useShell();
  const texts = TEXTS[layout];
  const heading = (label: string, count: number) =>
    layout === 'wide' ? (
      <h3 class="friends__heading">{`${label} — ${count}`}</h3>
    ) : (
      <h3 class="friends__heading">
        {label} <span class="friends__heading-count">{count}</span>
      </h3>
    );

  if (filter === 'requests') {
    const incoming = store.incoming.value;
    const outgoing = store.outgoing.value;
    return (
      <div class="friends__body">
        <h3 class="friends__heading">{`Входящие — ${incoming.length}`}</h3>
        {incoming.length === 0 ? (
          <div class="empty-note">Нет входящих заявок</div>
        ) : (
          <RequestRows requests={incoming} kind="incoming" text={texts.incoming} />
        )}
        <h3 class="friends__heading">{`Исходящие — ${outgoing.length}`}</h3>
        {outgoing.length === 0 ? (
          <div class="empty-note">Нет исходящих заявок</div>
        ) : (
          <RequestRows requests={outgoing} kind="outgoing" text="Заявка отправлена" />
        )}
      </div>
    );
  }

  const shown = friendsOfFilter(input, filter, query);
  const onlineNow = filter === 'all' ? shown.filter((f) => input.online.has(f.id)) : [];
  const label = FRIENDS_FILTERS.find((f) => f.id === filter)!.label;
  const searched = query.trim() !== '';
  const empty = searched ? texts.empty.search : texts.empty[filter];
  const incoming = store.incoming.value;

  return (
    <div class="friends__body">
      {onlineNow.length > 0 && (
        <section>
          {heading('Сейчас в сети', onlineNow.length)}
          <div class="friends-cards">
            {onlineNow.map((f) => (
              <OnlineCard key={f.id} user={f} onOpen={onOpen} />
            ))}
          </div>
        </section>
      )}
      <section>
        {heading(label, shown.length)}
        {shown.length === 0 ? (
          <div class="empty-note">
            {empty}
            {layout === 'wide' && filter === 'all' && !searched && (
              <button type="button" class="btn btn--primary btn--small friends__empty-add" onClick={onAdd}>
                <Icon name="plus" size={16} /> Добавить друга
              </button>
            )}
          </div>
        ) : (
          <ul class="friends-rows">
            {shown.map((f) => (
              <FriendRow key={f.id} user={f} wide={layout === 'wide'} onOpen={onOpen} />
            ))}
          </ul>
        )}
      </section>
      {filter === 'all' && incoming.length > 0 && (
        <section>
          {layout === 'wide' ? heading('Заявки в друзья', incoming.length) : heading('Входящие заявки', incoming.length)}
          <RequestRows requests={incoming} kind="incoming" text={texts.incoming} />
        </section>
      )}
    </div>
  );
}

function OnlineCard({ user, onOpen }: { user: User; onOpen: (u: User) => void }) {
  const { store, router, resolveUrl } = useShell();
  const name = store.nameOf(user);
  return (
    // The card opens the profile on a click anywhere; for the keyboard, its face is the profile's button.
    <div class="friends-card" onClick={() => onOpen(user)}>
      <button type="button" class="friends-open friends-open--card" onClick={(e) => {
          e.stopPropagation();
          onOpen(user);
        }}>
        <Avatar name={name} src={user.avatarUrl ? resolveUrl(user.avatarUrl) : null} size={48} online />
        <b class="friends-card__name">{name}</b>
        <span class="row__line">{presenceLine(store, user)}</span>
      </button>
      <button
        type="button"
        class="btn btn--ghost btn--small"
        onClick={(e) => {
          e.stopPropagation();
          router.navigate(`/messages/${user.id}`);
        }}
      >
        Написать
      </button>
      <CallButton peer={user} class="btn btn--ghost btn--small">
        {' '}Позвонить
      </CallButton>
    </div>
  );
}

function FriendRow({ user, wide, onOpen }: { user: User; wide: boolean; onOpen: (u: User) => void }) {
  const { store, router, resolveUrl } = useShell();
  const name = store.nameOf(user);
  const favourite = store.favorites.value.has(user.id);
  const online = store.onlineIds.value.has(user.id);
  const stop = (run: () => void) => (e: Event) => {
    e.stopPropagation();
    run();
  };
  return (
    <li class="row friends-row" data-testid="friend-row" onClick={() => onOpen(user)}>
      <button type="button" class="friends-open" onClick={stop(() => onOpen(user))}>
        <Avatar name={name} src={user.avatarUrl ? resolveUrl(user.avatarUrl) : null} size={40} online={online} />
        <span class="row__main">
          <b class="row__title">
            {name}
            {favourite && <Icon name="star" size={14} class="friends__star" aria-label="Избранный" />}
          </b>
          <span class="row__line" data-testid="friend-presence">
            {presenceLine(store, user)}
          </span>
        </span>
      </button>
      <span class="friends-row__actions">
        <button type="button" class="btn btn--ghost btn--small" onClick={stop(() => router.navigate(`/messages/${user.id}`))}>
          Написать
        </button>
        <CallButton peer={user} class="btn btn--ghost btn--small">
          {' '}Позвонить
        </CallButton>
        {wide && (
          <>
            <button
              type="button"
              class={`icon-button${favourite ? ' friends__fav--on' : ''}`}
              title={favourite ? 'Убрать из избранного' : 'В избранное'}
              aria-label={favourite ? 'Убрать из избранного' : 'В избранное'}
              onClick={stop(() => store.toggleFavorite(user.id))}
            >
              <Icon name="star" size={18} />
            </button>
            <button
              type="button"
              class="btn btn--ghost btn--small"
              onClick={stop(() => {
                void requestConfirmation(`Удалить ${name} из друзей?`, { confirmLabel: 'Удалить', danger: true }).then(
                  (yes) => {
                    if (yes) void store.removeFriend(user.id);
                  },
                );
              })}
            >
              Удалить из друзей
            </button>
          </>
        )}
      </span>
    </li>
  );
}

function RequestRows({ requests, kind, text }: { requests: FriendRequest[]; kind: 'incoming' | 'outgoing'; text: string }) {
  const { store, resolveUrl } = useShell();
  return (
    <ul class="friends-rows" data-testid={`${kind}-requests`}>
      {requests.map((r) => {
        const name = store.nameOf(r.user);
        return (
          <li key={r.id} class="row friends-row" data-testid="request-row">
            <Avatar name={name} src={r.user?.avatarUrl ? resolveUrl(r.user.avatarUrl) : null} size={40} />
            <span class="row__main">
              <b class="row__title">{name}</b>
              <span class="row__line">{text}</span>
            </span>
            <span class="friends-row__actions">
              {kind === 'incoming' ? (
                <>
                  <button type="button" class="btn btn--ghost btn--small" onClick={() => void store.declineRequest(r.id)}>
                    Отклонить
                  </button>
                  <button type="button" class="btn btn--primary btn--small" onClick={() => void store.acceptRequest(r.id)}>
                    Принять
                  </button>
                </>
              ) : (
                <button type="button" class="btn btn--ghost btn--small" onClick={() => void store.declineRequest(r.id)}>
                  Отменить
                </button>
              )}
            </span>
          </li>
        );
      })}
    </ul>
  );
}

function FriendsActivity({
  input,
  onAll,
  onFavorites,
  onOpen,
}: {
  input: FriendsInput;
  onAll: () => void;
  onFavorites: () => void;
  onOpen: (u: User) => void;
}) {
  const { store, resolveUrl } = useShell();
  const online = friendsOfFilter(input, 'online', '');
  return (
    <div class="friends-activity">
      <h2 class="friends-side__title">Активность друзей</h2>
      <section class="panel">
        <h3 class="panel__title">
          <span class="friends__dot" /> {`Сейчас в сети — ${online.length}`}
        </h3>
        {online.length === 0 ? (
          <div class="empty-note">Сейчас никого нет в сети</div>
        ) : (
          <ul class="mini-rows">
            {online.slice(0, ACTIVITY_SHOWN).map((f) => (
              <li key={f.id} class="mini-row friends-mini" onClick={() => onOpen(f)}>
                <Avatar name={store.nameOf(f)} src={f.avatarUrl ? resolveUrl(f.avatarUrl) : null} size={32} online />
                <span class="row__main">
                  <b>{store.nameOf(f)}</b>
                  <span class="row__line">{presenceLine(store, f)}</span>
                </span>
              </li>
            ))}
          </ul>
        )}
        {online.length > ACTIVITY_SHOWN && (
          <button type="button" class="link-button" onClick={onAll}>
            Показать всех ›
          </button>
        )}
      </section>
      <section class="panel">
        <h3 class="panel__title">
          <Icon name="star" size={16} /> Избранные
        </h3>
        <p class="friends__note">Отмечайте друзей звёздочкой, чтобы держать их под рукой.</p>
        <button type="button" class="link-button" onClick={onFavorites}>
          <Icon name="settings" size={14} /> Управление
        </button>
      </section>
    </div>
  );
}
