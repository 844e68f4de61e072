import { useEffect, useLayoutEffect, useMemo, useState } from 'preact/hooks';
import type { Catalogue } from '../../core/api/catalogue';
import type { Envelope } from '../../core/envelope/envelope';
import { persistentStore } from '../../core/platform/keyValueStore';
import { documentVisibility } from '../../core/platform/visibility';
import { openShellChannel } from '../../core/realtime/channel';
import type { SessionGate } from '../../core/session/gate';
import { GuestBanner } from '../../core/session/GuestBanner';
import { ClientStore } from '../../core/store/clientStore';
import type { StartupLoads } from '../../core/store/startupLoads';
import { playNotificationSound } from '../../core/store/notificationSound';
import { requestConfirmation, ConfirmOutlet } from '../../ui/confirmService';
import { lazyComponent } from '../../ui/lazy';
import { useNarrow } from '../../ui/useMediaQuery';
import { ShellContext, type SettingsSection, type ShellContextValue } from '../../core/appContext';
import { HomeScreen } from './HomeScreen';
import { DirectConversation } from '../../conversations/DirectConversation';
import { GroupConversation } from '../../conversations/GroupConversation';
import { CreateGroupModal } from '../../conversations/group/CreateGroupModal';
import { ConversationList } from '../../conversations/list/ConversationList';
import { NewMessageChooser } from '../../conversations/list/NewMessageChooser';
import { NarrowShell } from './NarrowShell';
import { FriendsScreen } from '../../people/friends/FriendsScreen';
import { CommunitiesScreen } from '../../communities/CommunitiesScreen';
import { CommunityFrame } from '../../communities/CommunityFrame';
import { JoinScreen } from '../../communities/invites/JoinScreen';
import { ProfileCard } from '../../widgets/profile/ProfileCard';
import { PromptOutlet } from '../../ui/promptService';
import type { User } from '../../core/api/records';
import { HashRouter, sectionOf, type Route } from '../../core/routes';
import { TopBar } from './TopBar';
import { VoiceProvider } from '../../calls/VoiceProvider';
import './MainShell.css';

export interface MainShellProps {
  gate: SessionGate;
  api: Catalogue;
  envelope: Envelope;
  bindKeys: (token: string, userId: string) => void;
  /** The store's first loads if they were started for this token before the shell appeared. */
  takeWarmLoads?: (token: string) => StartupLoads | undefined;
  serviceOrigin: string;
  resolveUrl: (path: string) => string;
  isAndroid: boolean;
}

// Only administrators open the console: its code stays out of everyone else's start.
const AdminConsole = lazyComponent(() => import('../../admin/AdminConsole').then((m) => m.AdminConsole));
const SettingsDialog = lazyComponent(() => import('../../people/settings/SettingsDialog').then((m) => m.SettingsDialog));
const CreateCommunityDialog = lazyComponent(() =>
  import('../../communities/CreateCommunityDialog').then((m) => m.CreateCommunityDialog),
);
const JoinByLinkDialog = lazyComponent(() => import('../../communities/invites/JoinByLinkDialog').then((m) => m.JoinByLinkDialog));

// The create flows belong to later screens; until one exists its menu entry stays disabled.
const READY_FLOWS = new Set<string>(['new-message', 'community', 'group-dm', 'join']);

export function screenFor(route: Route) {
  switch (route.screen) {
    case 'home':
      return <HomeScreen />;
    case 'directConversation':
      return <DirectConversation key={route.userId} peerId={route.userId} />;
    case 'messages':
      return <ConversationList />;
    case 'groupConversation':
      return <GroupConversation key={route.groupId} groupId={route.groupId} />;
    case 'friends':
      return <FriendsScreen />;
    case 'communities':
      return <CommunitiesScreen />;
    case 'community':
      return <CommunityFrame key={route.id} id={route.id} tab={route.tab} />;
    case 'discussion':
      return <CommunityFrame key={route.id} id={route.id} tab="discussions" discussionId={route.discussionId} />;
    case 'admin':
      return <AdminConsole />;
    case 'join':
      return <JoinScreen key={route.code} code={route.code} />;
  }
}

/** The signed-in frame: it owns the client state store (and through it the realtime channel) for its lifetime. */
export function MainShell({ gate, api, envelope, bindKeys, takeWarmLoads, serviceOrigin, resolveUrl, isAndroid }: MainShellProps) {
  const token = gate.token.value;
  const user = gate.user.value!;
  const store = useMemo(
    () =>
      new ClientStore({
        api,
        token,
        user,
        envelope,
        bindKeys,
        openChannel: () => openShellChannel(serviceOrigin, token, (t) => api.me(t)),
        confirm: requestConfirmation,
        playSound: playNotificationSound,
        visibility: documentVisibility,
        storage: persistentStore,
        prefetched: takeWarmLoads?.(token),
      }),
    // The store is rebuilt from nothing for another token or user, not for a refreshed user record.
    [token, user.id],
  );
  const router = useMemo(() => new HashRouter(), []);
  const [flow, setFlow] = useState<string | null>(null);
  const [settings, setSettings] = useState<SettingsSection | null>(null);
  const [profile, setProfile] = useState<User | null>(null);

  // Before the first paint: lists already loaded while the token was checked land in that very paint.
  useLayoutEffect(() => {
    store.start();
    return () => store.dispose();
  }, [store]);
  useEffect(() => {
    router.start();
    return () => router.stop();
  }, [router]);

  const narrow = useNarrow();
  const ctx: ShellContextValue = {
    gate,
    store,
    router,
    api,
    envelope,
    token,
    resolveUrl,
    isAndroid,
    openFlow: (f) => setFlow(f),
    openSettings: (s) => setSettings(s ?? 'profile'),
    openUserProfile: (u) => setProfile(u),
  };
  const route = router.route();
  const section = sectionOf(router.path.value);

  return (
    <ShellContext.Provider value={ctx}>
      <VoiceProvider store={store} api={api} token={gate.token}>
        {narrow ? (
          <NarrowShell route={route} flowReady={(f) => READY_FLOWS.has(f)} />
        ) : (
          <div class="shell" data-connected={String(store.connected.value)}>
            <TopBar flowReady={(f) => READY_FLOWS.has(f)} />
            <GuestBanner gate={gate} onClaim={() => setSettings('account')} />
            <div class="shell__main fade-in" key={section}>
              {screenFor(route)}
            </div>
          </div>
        )}
        {flow === 'new-message' && <NewMessageChooser variant="flow" avatarSize={38} onClose={() => setFlow(null)} />}
        {flow === 'community' && <CreateCommunityDialog onClose={() => setFlow(null)} />}
        {flow === 'group-dm' && <CreateGroupModal onClose={() => setFlow(null)} />}
        {flow === 'join' && <JoinByLinkDialog onClose={() => setFlow(null)} />}
        {settings && <SettingsDialog key={settings} section={settings} onClose={() => setSettings(null)} />}
        {profile && <ProfileCard key={profile.id} user={profile} onClose={() => setProfile(null)} />}
        <ConfirmOutlet />
        <PromptOutlet />
      </VoiceProvider>
    </ShellContext.Provider>
  );
}
