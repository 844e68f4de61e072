import { useEffect, useState } from 'preact/hooks';
import type { Community, CommunityEvent, ConversationSummary } from '../../core/api/records';
import { attachmentLabel } from '../../ui/attachmentLabel';
import { ListPreview } from '../../widgets/text/ListPreview';
import { Avatar } from '../../ui/Avatar';
import { ProfileAvatarButton, ProfileNameButton } from '../../widgets/profile/ProfileAvatarButton';
import { badgeCount, eventTime, listTime, parseTime, plural, timeOfDay, dayAndShortMonth, isToday, isYesterday } from '../../ui/dates';
import { Icon } from '../../ui/icons/Icon';
import { PageFrame } from '../../ui/PageFrame';
import { useShell } from '../../core/appContext';
import { useEventRoom } from '../../communities/events/eventRoom';
import { greeting, newestDiscussions, type CommunityDiscussion } from './homeLogic';
import './HomeScreen.css';
import { displayNameOf } from '../../ui/displayName';
import { whenIdle } from '../../core/platform/idle';

const ROLE_BADGE: Record<string, string> = { owner: 'Владелец', admin: 'Админ', moderator: 'Модератор' };

function lastPostLabel(updatedAt: string | undefined, now: Date): string {
  const t = parseTime(updatedAt);
  if (t === null) return 'Пока нет постов';
  const d = new Date(t);
  if (isToday(d, now)) return `Сегодня, ${timeOfDay(d)}`;
  if (isYesterday(d, now)) return `Вчера, ${timeOfDay(d)}`;
  return `${dayAndShortMonth(d)}, ${timeOfDay(d)}`;
}

function useCommunityDiscussions(servers: Community[]): CommunityDiscussion[] {
  const { api, token } = useShell();
  const [list, setList] = useState<CommunityDiscussion[]>([]);
  // A refetched list of the same communities (every connect brings one) asks for their discussions only once:
  // the effect follows `key`, not the list's identity.
  const key = JSON.stringify(servers.map((s) => [s.id, s.name]));
  useEffect(() => {
    let current = true;
    // Twenty communities are twenty requests: they go once the list and the counts are painted and the page is
    // idle, not in the way of the first screen's own loads.
    const gather = () =>
      Promise.all(
        servers.map((s) =>
          api
            .listDiscussions(s.id, token)
            .then((ds) => ds.map((d) => ({ ...d, serverId: s.id, serverName: s.name })))
            .catch(() => [] as CommunityDiscussion[]),
        ),
      ).then((lists) => current && setList(newestDiscussions(lists, Number.MAX_SAFE_INTEGER)));
    const cancel = whenIdle(() => void gather());
    return () => {
      current = false;
      cancel();
    };
  }, [key, api, token]);
  return list;
}

export function HomeScreen() {
  const { gate, store } = useShell();
  const user = gate.user.value!;
  const servers = store.servers.value;
  const discussions = useCommunityDiscussions(servers);
  const now = new Date(store.now.value || Date.now());
  const name = displayNameOf(user);
  const unread =
    Object.values(store.unreadDms.value).reduce((a, b) => a + b, 0) +
    Object.values(store.unreadGroupDms.value).reduce((a, b) => a + b, 0);

  return (
    <PageFrame right={<HomeRightColumn />}>
      <div class="home">
        <header class="home__greeting">
          <h1>
            {greeting(new Date().getHours())}, {name} 👋
          </h1>
          <p>Всё важное в одном месте</p>
        </header>
        <div class="home__cards">
          <a class="home-card" href="#/messages">
            <span class="home-card__icon">
              <Icon name="chat" />
            </span>
            <span class="home-card__title">Сообщения</span>
            <span class="home-card__figure" data-testid="unread-total">
              {unread} <small>непрочитанных</small>
            </span>
            <span class="home-card__link">Открыть сообщения</span>
          </a>
          <a class="home-card" href="#/communities">
            <span class="home-card__icon">
              <Icon name="communities" />
            </span>
            <span class="home-card__title">Сообщества</span>
            <span class="home-card__figure">
              {servers.length} <small>{plural(servers.length, 'сообщество', 'сообщества', 'сообществ')}</small>
            </span>
            <span class="home-card__link">Перейти</span>
          </a>
        </div>

        <Section title="Продолжить общение" link="Все сообщения" href="#/messages">
          {store.conversations.value.length === 0 ? (
            <div class="empty-note">Пока нет диалогов — начните общение во вкладке «Друзья»</div>
          ) : (
            <ul class="rows" data-testid="recent-conversations">
              {store.conversations.value.slice(0, 4).map((c) => (
                <ConversationRow key={c.user.id} row={c} now={now} />
              ))}
            </ul>
          )}
        </Section>

        {servers.length > 0 && (
          <Section title="Ваши сообщества" link="Все сообщества" href="#/communities">
            <ul class="rows">
              {servers.slice(0, 3).map((s) => (
                <CommunityRow key={s.id} server={s} lastUpdate={discussions.find((d) => d.serverId === s.id)?.updatedAt} now={now} />
              ))}
            </ul>
          </Section>
        )}

        {discussions.length > 0 && (
          <Section title="В сообществах" link="Все сообщества" href="#/communities">
            <ul class="rows">
              {discussions.slice(0, 5).map((d) => (
                <li key={`${d.serverId}:${d.id}`}>
                  <a class="row" href={`#/communities/${d.serverId}/discussions/${d.id}`}>
                    {d.pinned && <Icon name="pin" size={16} />}
                    <span class="row__main">
                      <b class="row__title">{d.title}</b>
                      <span class="row__line">
                        {d.serverName} · {d.posts ?? 0} {plural(d.posts ?? 0, 'сообщение', 'сообщения', 'сообщений')}
                      </span>
                    </span>
                  </a>
                </li>
              ))}
            </ul>
          </Section>
        )}
      </div>
    </PageFrame>
  );
}

function Section({ title, link, href, children }: { title: string; link: string; href: string; children: preact.ComponentChildren }) {
  return (
    <section class="home-section">
      <header class="home-section__head">
        <h2>{title}</h2>
        <a href={href}>{link}</a>
      </header>
      {children}
    </section>
  );
}

function ConversationRow({ row, now }: { row: ConversationSummary; now: Date }) {
  const { store, resolveUrl } = useShell();
  const peer = row.user;
  const count = store.unreadDms.value[peer.id] ?? 0;
  const at = parseTime(row.lastAt);
  const text = row.lastContent && row.lastContent.trim() ? row.lastContent : '';
  const line = text ? (
    <ListPreview text={text} resolveUrl={resolveUrl} />
  ) : (
    attachmentLabel(row.lastAttachmentUrl, row.lastAttachmentName, row.lastAttachmentType) || '—'
  );
  return (
    <li>
      <a class={count > 0 ? 'row row--unread' : 'row'} href={`#/messages/${peer.id}`} data-peer={peer.id}>
        <Avatar name={store.nameOf(peer)} src={peer.avatarUrl ? resolveUrl(peer.avatarUrl) : null} size={40} online={store.onlineIds.value.has(peer.id)} />
        <span class="row__main">
          <span class="row__top">
            <b class="row__title">{store.nameOf(peer)}</b>
            {count > 0 && <span class="tag tag--accent">новое</span>}
            <span class="row__time">{at === null ? '' : listTime(new Date(at), now)}</span>
          </span>
          <span class="row__bottom">
            <span class="row__line" data-testid="conversation-preview">
              {line}
            </span>
            {count > 0 && (
              <span class="badge" data-testid="conversation-unread">
                {badgeCount(count)}
              </span>
            )}
            <span class="tag">Личные сообщения</span>
          </span>
        </span>
      </a>
    </li>
  );
}

function CommunityRow({ server, lastUpdate, now }: { server: Community; lastUpdate?: string; now: Date }) {
  const { gate, store, resolveUrl } = useShell();
  const members = server.members ?? [];
  const me = members.find((m) => m.id === gate.user.value?.id);
  const badge = me?.role ? ROLE_BADGE[me.role] : undefined;
  const online = members.filter((m) => store.onlineIds.value.has(m.id)).length;
  return (
    <li>
      <a class="row" href={`#/communities/${server.id}`}>
        <Avatar name={server.name} src={server.avatarUrl ? resolveUrl(server.avatarUrl) : null} size={40} />
        <span class="row__main">
          <span class="row__top">
            <b class="row__title">{server.name}</b>
            {badge && <span class="tag">{badge}</span>}
          </span>
          <span class="row__line">{server.description || 'Пространство для общения и обсуждений'}</span>
          <span class="row__meta">
            {members.length} {plural(members.length, 'участник', 'участника', 'участников')} · {online} онлайн · Последний пост:{' '}
            {lastPostLabel(lastUpdate, now)}
          </span>
        </span>
      </a>
    </li>
  );
}

function roomName(servers: Community[], roomId: string): string | undefined {
  for (const s of servers) for (const c of s.channels ?? []) if (c.id === roomId) return c.name;
  return undefined;
}

function HomeRightColumn() {
  const { gate, store, api, token, resolveUrl, router } = useShell();
  const user = gate.user.value!;
  const name = displayNameOf(user);
  const current = store.statusOf(user.id) ?? '';
  const [status, setStatus] = useState<string | null>(null);
  const [event, setEvent] = useState<CommunityEvent | null | undefined>(undefined);
  const rooms = useEventRoom();

  // The field is filled once, when the status line first becomes known.
  useEffect(() => {
    if (status === null && current) setStatus(current);
  }, [current, status]);

  useEffect(() => {
    let live = true;
    api
      .upcomingEvents(token)
      .then((events) => live && setEvent(events[0] ?? null))
      .catch(() => live && setEvent(null));
    return () => {
      live = false;
    };
  }, [api, token]);

  const field = status ?? '';
  const save = async (value: string) => {
    const r = await store.setStatus(value);
    if (r.ok) setStatus(value.trim());
  };
  const toggleDnd = async () => {
    try {
      const answer = await api.updateNotificationPrefs({ dndEnabled: !user.dndEnabled }, token);
      if (answer.user) gate.replaceUser(answer.user);
    } catch {
      /* the switch stays as it was */
    }
  };
  const friendsOnline = store.friends.value.filter((f) => store.onlineIds.value.has(f.id)).slice(0, 6);
  const channelIds = new Set(store.servers.value.flatMap((s) => (s.channels ?? []).map((c) => c.id)));
  const now = new Date(store.now.value || Date.now());

  return (
    <div class="home-right">
      <section class="panel">
        <h3 class="panel__title">Профиль</h3>
        <div class="profile-card">
          <Avatar name={name} src={user.avatarUrl ? resolveUrl(user.avatarUrl) : null} size={48} online />
          <div>
            <div class="profile-card__name">{name}</div>
            <div class="profile-card__state">{user.dndEnabled ? 'Не беспокоить' : 'В сети'}</div>
          </div>
        </div>
        <div class="status-field">
          <input
            class="input"
            placeholder="Чем занят?"
            maxLength={80}
            aria-label="Статус"
            value={field}
            onInput={(e) => setStatus(e.currentTarget.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                void save(field);
                e.currentTarget.blur();
              }
            }}
          />
          {field.trim() !== current ? (
            <button type="button" class="icon-button" title="Сохранить" aria-label="Сохранить" onClick={() => void save(field)}>
              <Icon name="check" size={18} />
            </button>
          ) : field ? (
            <button
              type="button"
              class="icon-button"
              title="Очистить статус"
              aria-label="Очистить статус"
              onClick={() => {
                setStatus('');
                void save('');
              }}
            >
              <Icon name="close" size={18} />
            </button>
          ) : null}
        </div>
        <label class="switch">
          <input type="checkbox" checked={Boolean(user.dndEnabled)} onChange={() => void toggleDnd()} />
          <span class="switch__track" />
          <Icon name="moon" size={16} /> Не беспокоить
        </label>
      </section>

      <section class="panel">
        <h3 class="panel__title">Сегодня</h3>
        {event ? (
          <div class="event-card" data-testid="home-event">
            <span class={event.live ? 'tag tag--live' : 'tag'}>{event.live ? 'Сейчас идёт' : 'Предстоящее событие'}</span>
            <b>{event.title}</b>
            <span class="row__line">
              {parseTime(event.startAt) !== null ? eventTime(new Date(parseTime(event.startAt)!), now) : ''}
              {event.serverName ? ` · ${event.serverName}` : ''}
            </span>
            <span class="row__meta">{event.going ?? 0} идут</span>
            {event.channelId && (
              <button
                type="button"
                class="btn btn--primary btn--small"
                onClick={() =>
                  void rooms.enter({
                    communityId: event.serverId ?? '',
                    roomId: event.channelId!,
                    label: roomName(store.servers.value, event.channelId!) ?? event.title,
                  })
                }
              >
                Войти
              </button>
            )}
          </div>
        ) : event === null ? (
          <div class="empty-note">
            <b>Событий пока нет</b>
            <span>Встречи появятся здесь</span>
          </div>
        ) : null}
      </section>

      <section class="panel">
        <h3 class="panel__title">
          <Icon name="friends" size={16} /> Активность друзей
        </h3>
        {friendsOnline.length === 0 ? (
          <div class="empty-note">Сейчас никого нет в сети</div>
        ) : (
          <ul class="mini-rows">
            {friendsOnline.map((f) => {
              const room = store.voiceChannelOf(f.id);
              const line = room
                ? room.startsWith('dmcall:')
                  ? 'В звонке'
                  : 'В голосе'
                : store.statusOf(f.id) || 'в сети';
              return (
                <li key={f.id} class="mini-row">
                  <ProfileAvatarButton user={f} size={32} online />
                  <span class="row__main">
                    <ProfileNameButton user={f}>
                      <b>{store.nameOf(f)}</b>
                    </ProfileNameButton>
                    <span class="row__line">
                      {room && <Icon name="headphones" size={14} />} {line}
                    </span>
                  </span>
                  {room && !room.startsWith('dmcall:') && channelIds.has(room) && (
                    <button type="button" class="btn btn--ghost btn--small" disabled title="Раздел появится в следующей версии">
                      Зайти
                    </button>
                  )}
                </li>
              );
            })}
          </ul>
        )}
        <button type="button" class="link-button" onClick={() => router.navigate('/friends')}>
          Все друзья ›
        </button>
      </section>
    </div>
  );
}
