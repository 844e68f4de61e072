import { useEffect, useState } from 'preact/hooks';
import { ListPreview } from '../../widgets/text/ListPreview';
import { AppearancePicker } from './AppearancePicker';
import { Avatar } from '../../ui/Avatar';
import { badgeCount, plural } from '../../ui/dates';
import { Icon } from '../../ui/icons/Icon';
import { GuestBanner } from '../../core/session/GuestBanner';
import { useShell } from '../../core/appContext';
import { CreateEntries } from './CreateMenu';
import { greeting } from './homeLogic';
import { NarrowNotificationBell } from './NotificationBell';
import type { Route } from '../../core/routes';
import { isNavActive, NAV_ITEMS } from './TopBar';
import { screenFor } from './screens';
import './NarrowShell.css';
import { displayNameOf } from '../../ui/displayName';

/** Small browser windows: a bottom tab bar instead of the top bar, and a summary home screen. */
export function NarrowShell({ route, flowReady }: { route: Route; flowReady: (flow: string) => boolean }) {
  const { gate, store, router, openFlow, openSettings } = useShell();
  const [sheet, setSheet] = useState(false);
  const path = router.path.value;
  const inConversation = route.screen === 'directConversation' || route.screen === 'groupConversation';
  const unreadMessages =
    Object.values(store.unreadDms.value).reduce((a, b) => a + b, 0) +
    Object.values(store.unreadGroupDms.value).reduce((a, b) => a + b, 0);

  useEffect(() => {
    if (!sheet) return;
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && setSheet(false);
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [sheet]);

  const tab = (i: number) => {
    const item = NAV_ITEMS[i];
    return (
      <a key={item.path} href={`#${item.path}`} class={isNavActive(item.path, path) ? 'tab tab--active' : 'tab'}>
        <Icon name={item.icon} />
        <span>{item.label}</span>
        {item.path === '/messages' && unreadMessages > 0 && <span class="badge tab__badge">{badgeCount(unreadMessages, 9)}</span>}
      </a>
    );
  };

  return (
    <div class="narrow">
      <GuestBanner gate={gate} onClaim={() => openSettings('account')} />
      <div class={inConversation ? 'narrow__main narrow__main--conversation' : 'narrow__main'}>{route.screen === 'home' ? <NarrowHome /> : screenFor(route)}</div>
      {!inConversation && (
        <nav class="tabbar" aria-label="Разделы">
          {tab(0)}
          {tab(1)}
          <button type="button" class="tabbar__create" aria-label={sheet ? 'Закрыть' : 'Создать'} onClick={() => setSheet(!sheet)}>
            <Icon name={sheet ? 'close' : 'plus'} />
          </button>
          {tab(2)}
          {tab(3)}
        </nav>
      )}
      {sheet && (
        <div class="sheet-backdrop" onMouseDown={(e) => e.target === e.currentTarget && setSheet(false)}>
          <div class="sheet" role="dialog" aria-label="Создать">
            <div class="popover__title">Создать</div>
            <div class="popover__sub">Что вы хотите сделать?</div>
            <CreateEntries
              available={flowReady}
              onChoose={(flow) => {
                setSheet(false);
                openFlow(flow);
              }}
            />
            <div class="popover__foot">Обсуждение создаётся внутри сообщества</div>
          </div>
        </div>
      )}
    </div>
  );
}

function NarrowHome() {
  const { gate, store, resolveUrl, isAndroid, openSettings } = useShell();
  const user = gate.user.value!;
  const name = displayNameOf(user);
  const dms = Object.values(store.unreadDms.value).reduce((a, b) => a + b, 0);
  const servers = store.servers.value.length;
  return (
    <div class="narrow-home">
      <header class="narrow-header">
        <div>
          <h1>
            {greeting(new Date().getHours())}, {name}
          </h1>
          <p>Рады видеть вас снова!</p>
        </div>
        <div class="narrow-header__actions">
          {!isAndroid && (
            <a class="icon-button" href={resolveUrl('/download/solmarek.apk')} title="Скачать для Android" aria-label="Скачать для Android">
              <Icon name="download" />
            </a>
          )}
          <AppearancePicker />
          <NarrowNotificationBell />
          <button type="button" class="icon-button" title="Настройки" aria-label="Настройки" onClick={() => openSettings()}>
            <Avatar name={name} src={user.avatarUrl ? resolveUrl(user.avatarUrl) : null} size={28} />
          </button>
        </div>
      </header>
      <div class="home__cards">
        <a class="home-card" href="#/messages">
          <span class="home-card__figure">
            {dms} <small>{plural(dms, 'непрочитанное', 'непрочитанных', 'непрочитанных')} личных сообщения</small>
          </span>
          <span class="home-card__link">Открыть сообщения</span>
        </a>
        <a class="home-card" href="#/communities">
          <span class="home-card__figure">
            {servers} <small>{plural(servers, 'сообщество', 'сообщества', 'сообществ')}</small>
          </span>
          <span class="home-card__link">Открыть сообщества</span>
        </a>
      </div>
      <section class="home-section">
        <header class="home-section__head">
          <h2>Продолжить общение</h2>
          <a href="#/messages">Все сообщения</a>
        </header>
        {store.conversations.value.length === 0 ? (
          <div class="empty-note">Пока нет диалогов — начните общение во вкладке «Друзья»</div>
        ) : (
          <ul class="rows">
            {store.conversations.value.slice(0, 3).map((c) => (
              <li key={c.user.id}>
                <a class="row" href={`#/messages/${c.user.id}`}>
                  <Avatar name={store.nameOf(c.user)} src={c.user.avatarUrl ? resolveUrl(c.user.avatarUrl) : null} size={40} online={store.onlineIds.value.has(c.user.id)} />
                  <span class="row__main">
                    <b class="row__title">{store.nameOf(c.user)}</b>
                    <span class="row__line">{c.lastContent ? <ListPreview text={c.lastContent} resolveUrl={resolveUrl} /> : '—'}</span>
                  </span>
                </a>
              </li>
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}
