import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { Community } from '../core/api/records';
import { useShell } from '../core/appContext';
import { messageOf } from '../core/transport/apiError';
import { ActionsMenu } from '../ui/ActionsMenu';
import { Avatar } from '../ui/Avatar';
import { badgeCount } from '../ui/dates';
import { requestConfirmation } from '../ui/confirmService';
import { Icon } from '../ui/icons/Icon';
import { VoiceRoomList } from '../calls/VoiceRoomList';
import { SpatialSection } from '../calls/spatial/SpatialSection';
import { requestText, showAlert } from '../ui/promptService';
import { useNarrow } from '../ui/useMediaQuery';
import { memberCount } from './CommunityCard';
import { CommunityFrameContext, useCommunityFrame } from './communityContext';
import { CommunitySettingsDialog } from './CommunitySettingsDialog';
import { DiscussionsTab } from './discussions/DiscussionsTab';
import { EventsSection } from './events/EventsSection';
import { OverviewTab } from './overview/OverviewTab';
import { SectionFrame } from './SectionFrame';
import { ThreadScreen } from './discussions/ThreadScreen';
import { InviteDialog } from './invites/InviteDialog';
import { AuditTab } from './members/AuditTab';
import { MembersTab } from './members/MembersTab';
import { RulesScreen } from './RulesScreen';
import { canDelete, isManager, mustAcceptRules, scrollStep } from './standing';
import './communities.css';

export type CommunityTab = 'overview' | 'discussions' | 'voice' | 'members' | 'audit';

interface TabInfo {
  id: CommunityTab;
  label: string;
  icon: 'home' | 'message' | 'headphones' | 'users' | 'shield';
  path: string;
}

function tabsFor(server: Community, manager: boolean): TabInfo[] {
  const base = `/communities/${server.id}`;
  const tabs: TabInfo[] = [
    { id: 'overview', label: 'Обзор', icon: 'home', path: base },
    { id: 'discussions', label: 'Обсуждения', icon: 'message', path: `${base}/discussions` },
    { id: 'voice', label: 'Голосовые', icon: 'headphones', path: `${base}/voice` },
    { id: 'members', label: 'Участники', icon: 'users', path: `${base}/members` },
  ];
  if (manager) tabs.push({ id: 'audit', label: 'Журнал', icon: 'shield', path: `${base}/audit` });
  return tabs;
}

/** The frame of one community: its header and menu, its tabs, or the rules a new member accepts first. */
export function CommunityFrame({ id, tab, discussionId }: { id: string; tab: CommunityTab; discussionId?: string }) {
  const { store, gate } = useShell();
  const user = gate.user.value!;
  const server = store.servers.value.find((s) => s.id === id);
  if (!server) return store.serversSettled.value ? <CommunityNotFound /> : <p class="community-loading">Загрузка…</p>;
  if (mustAcceptRules(server, user)) return <RulesScreen server={server} />;
  return <CommunityLayout server={server} tab={tab} discussionId={discussionId} manager={isManager(server, user)} />;
}

function CommunityNotFound() {
  return (
    <div class="community-missing">
      <span class="community-missing__badge" aria-hidden="true">
        🤔
      </span>
      <h1>Сообщество не найдено</h1>
      <a class="btn btn--ghost" href="#/communities">
        ← К списку сообществ
      </a>
    </div>
  );
}

function CommunityLayout({
  server,
  tab,
  discussionId,
  manager,
}: {
  server: Community;
  tab: CommunityTab;
  discussionId?: string;
  manager: boolean;
}) {
  const { resolveUrl, store } = useShell();
  const unread = discussionUnread(store.unreadDiscussions.value, server.id);
  const narrow = useNarrow();
  const [dialog, setDialog] = useState<'invite' | 'settings' | null>(null);
  const [toolSlot, setToolSlot] = useState<HTMLElement | null>(null);
  const tabs = tabsFor(server, manager);
  const shown = tabs.find((t) => t.id === tab) ?? tabs[0];
  const cover = server.bannerUrl ? { backgroundImage: `url("${resolveUrl(server.bannerUrl)}")` } : undefined;
  const avatarSrc = server.avatarUrl ? resolveUrl(server.avatarUrl) : null;
  const menu = <ManageMenu server={server} manager={manager} narrow={narrow} onOpen={setDialog} />;
  const content = (
    <CommunityFrameContext.Provider value={{ server, toolSlot: narrow ? toolSlot : null }}>
      <TabContent tab={shown} discussionId={discussionId} />
    </CommunityFrameContext.Provider>
  );
  return (
    <div class={narrow ? 'community community--narrow' : 'community'} data-testid="community-frame">
      {narrow ? (
        <>
          <header class="community-bar" style={cover}>
            <a class="icon-button" href="#/communities" aria-label="Назад" title="Назад">
              ←
            </a>
            <Avatar name={server.name} src={avatarSrc} size={30} />
            <h1 class="community-bar__name" data-testid="community-name">{server.name}</h1>
            {menu}
          </header>
          <div class="community-tabs-row">
            <TabRow tabs={tabs} active={shown.id} unread={unread} />
            <div class="community-tabs-row__slot" ref={setToolSlot} />
          </div>
          <div class="community__content">{content}</div>
        </>
      ) : (
        <>
          <aside class="community-side">
            <a class="community-side__back" href="#/communities">
              ← Все сообщества
            </a>
            <div class="community-side__card" style={cover}>
              <Avatar name={server.name} src={avatarSrc} size={44} />
              <div class="community-side__card-text">
                <h1 class="community-side__name" data-testid="community-name">{server.name}</h1>
                <span class="community-side__count">{memberCount(server.members?.length ?? 0)}</span>
              </div>
              {menu}
            </div>
            <nav class="community-side__tabs" aria-label="Разделы сообщества">
              {tabs.map((t) => (
                <a
                  key={t.id}
                  href={`#${t.path}`}
                  class={t.id === shown.id ? 'community-tab community-tab--on' : 'community-tab'}
                  aria-current={t.id === shown.id ? 'page' : undefined}
                >
                  <Icon name={t.icon} size={18} />
                  {t.label}
                  {t.id === 'discussions' && <TabBadge count={unread} />}
                </a>
              ))}
            </nav>
          </aside>
          <div class="community__content">{content}</div>
        </>
      )}
      {dialog === 'invite' && <InviteDialog serverId={server.id} onClose={() => setDialog(null)} />}
      {dialog === 'settings' && <CommunitySettingsDialog server={server} onClose={() => setDialog(null)} />}
    </div>
  );
}

function TabContent({ tab, discussionId }: { tab: TabInfo; discussionId?: string }) {
  if (tab.id === 'discussions') return discussionId ? <ThreadScreen key={discussionId} discussionId={discussionId} /> : <DiscussionsTab />;
  if (tab.id === 'members') return <MembersTab />;
  if (tab.id === 'audit') return <AuditTab />;
  if (tab.id === 'voice') return <VoicePage />;
  return <OverviewTab />;
}

/** "Голосовые": the spatial room, the community's meetings, then its voice rooms with who is in each. */
function VoicePage() {
  const { server } = useCommunityFrame();
  const { gate } = useShell();
  return (
    <SectionFrame>
      <header class="voice-page__head">
        <h1>Голосовые</h1>
        <p>Комнаты и встречи сообщества {server.name}</p>
      </header>
      <SpatialSection communityId={server.id} />
      <EventsSection />
      <VoiceRoomList server={server} canManage={isManager(server, gate.user.value!)} />
    </SectionFrame>
  );
}

/** New posts by others across the community's discussions. */
function discussionUnread(entries: Record<string, { serverId: string; count: number }>, serverId: string): number {
  return Object.values(entries).reduce((sum, d) => sum + (d.serverId === serverId ? d.count : 0), 0);
}

function TabBadge({ count }: { count: number }) {
  if (count <= 0) return null;
  return (
    <span role="img" class="discussion-badge community-tab__badge" data-testid="tab-unread" aria-label={`Новых сообщений: ${count}`}>
      {badgeCount(count)}
    </span>
  );
}

function ManageMenu({
  server,
  manager,
  narrow,
  onOpen,
}: {
  server: Community;
  manager: boolean;
  narrow: boolean;
  onOpen: (d: 'invite' | 'settings') => void;
}) {
  const { api, token, gate, router, store } = useShell();
  const leave = async () => {
    const yes = await requestConfirmation(`Выйти из сообщества «${server.name}»?`, { confirmLabel: 'Выйти', danger: true });
    if (!yes) return;
    try {
      await api.removeServerMember(server.id, gate.user.value!.id, token);
      router.navigate('/communities');
      void store.reloadServers();
    } catch (e) {
      void showAlert(messageOf(e, 'Ошибка'));
    }
  };
  const remove = async () => {
    const answer = await requestText(`Чтобы удалить сообщество, введите его название:\n${server.name}`);
    // Only the name exactly as it stands deletes; anything else, and any failure, leaves the community be.
    if (answer !== server.name) return;
    try {
      await api.deleteServer(server.id, token);
      router.navigate('/communities');
      void store.reloadServers();
    } catch (e) {
      // The name was typed for nothing if the refusal stayed silent.
      void showAlert(messageOf(e, 'Ошибка'));
    }
  };

  return (
    <ActionsMenu
      label={narrow ? 'Ещё' : 'Управление сообществом'}
      class="community-menu"
      listClass="community-menu__list"
      items={[
        { label: 'Пригласить', icon: 'link', run: () => onOpen('invite') },
        manager && { label: 'Настройки', icon: 'settings', run: () => onOpen('settings') },
        { label: 'Выйти из сообщества', icon: 'logout', danger: true, run: leave },
        canDelete(server, gate.user.value!) && { label: 'Удалить сообщество', icon: 'close', danger: true, run: remove },
      ]}
    />
  );
}

/** The narrow tab row: scrolls sideways, keeps the active tab in view, and has arrows while more is hidden. */
function TabRow({ tabs, active, unread }: { tabs: TabInfo[]; active: CommunityTab; unread: number }) {
  const row = useRef<HTMLDivElement>(null);
  const [edges, setEdges] = useState({ before: false, after: false });
  const measure = () => {
    const el = row.current;
    if (!el) return;
    setEdges({ before: el.scrollLeft > 6, after: el.scrollWidth - el.clientWidth - el.scrollLeft > 6 });
  };
  const boxes = () => {
    const el = row.current!;
    const base = el.getBoundingClientRect();
    return {
      view: { left: base.left, right: base.right },
      tabs: [...el.querySelectorAll<HTMLElement>('.community-tab')].map((t) => {
        const r = t.getBoundingClientRect();
        return { left: r.left, right: r.right };
      }),
    };
  };
  const step = (direction: 'next' | 'previous') => {
    const el = row.current;
    if (!el) return;
    const { tabs: rects, view } = boxes();
    el.scrollBy({ left: scrollStep(rects, view, direction) });
  };
  /** Scrolls the row so that the active tab is whole in view, and updates the arrows. */
  const revealActive = () => {
    const el = row.current;
    if (!el) return;
    const current = el.querySelector<HTMLElement>('.community-tab--on');
    if (current) {
      const r = current.getBoundingClientRect();
      const v = el.getBoundingClientRect();
      if (r.left < v.left + 4) el.scrollLeft -= v.left + 4 - r.left;
      else if (r.right > v.right - 4) el.scrollLeft += r.right - (v.right - 4);
    }
    measure();
  };
  useLayoutEffect(() => {
    revealActive();
    // A section puts its buttons into the slot beside the row after this runs, which narrows the row: the active
    // tab is brought into view again once that is in, before the frame is painted.
    const again = requestAnimationFrame(revealActive);
    return () => cancelAnimationFrame(again);
  }, [active, tabs.length]);
  useEffect(() => {
    window.addEventListener('resize', measure);
    return () => window.removeEventListener('resize', measure);
  }, []);
  return (
    <div class="community-tabs">
      <button
        type="button"
        class="icon-button community-tabs__arrow"
        aria-label="Показать предыдущие вкладки"
        disabled={!edges.before}
        onClick={() => step('previous')}
      >
        ‹
      </button>
      <div class="community-tabs__scroll" ref={row} onScroll={measure} role="tablist">
        {tabs.map((t) => (
          <a
            key={t.id}
            href={`#${t.path}`}
            role="tab"
            aria-selected={t.id === active}
            class={t.id === active ? 'community-tab community-tab--on' : 'community-tab'}
          >
            {t.label}
            {t.id === 'discussions' && <TabBadge count={unread} />}
          </a>
        ))}
      </div>
      <button
        type="button"
        class="icon-button community-tabs__arrow"
        aria-label="Показать следующие вкладки"
        disabled={!edges.after}
        onClick={() => step('next')}
      >
        ›
      </button>
    </div>
  );
}
