import { useEffect, useLayoutEffect, useMemo, useState } from 'preact/hooks';
import type { Catalogue } from '../../core/api/catalogue';
import type { Envelope } from '../../core/envelope/envelope';
import { persistentStore } from '../../core/platform/keyValueStore';
import { documentVisibility } from '../../core/platform/visibility';
import { whenIdle } from '../../core/platform/idle';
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
import { NarrowShell } from './NarrowShell';
import { PromptOutlet } from '../../ui/promptService';
import type { User } from '../../core/api/records';
import { HashRouter, sectionOf } from '../../core/routes';
import { LATER_ROUTE_SCREENS, screenFor } from './screens';
import { TopBar } from './TopBar';
import { VoiceProvider } from '../../calls/VoiceProvider';
import { useVoice } from '../../calls/voiceContext';
// The chooser is part of the side navigation and the list, which the shell holds already: one import for all three.
import { NewMessageChooser } from '../../conversations/list/NewMessageChooser';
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

const SettingsDialog = lazyComponent(() => import('../../people/settings/SettingsDialog').then((m) => m.SettingsDialog));
const CreateCommunityDialog = lazyComponent(() =>
  import('../../communities/CreateCommunityDialog').then((m) => m.CreateCommunityDialog),
);
const JoinByLinkDialog = lazyComponent(() => import('../../communities/invites/JoinByLinkDialog').then((m) => m.JoinByLinkDialog));

const CreateGroupModal = lazyComponent(() => import('../../conversations/group/CreateGroupModal').then((m) => m.CreateGroupModal));
const ProfileCard = lazyComponent(() => import('../../widgets/profile/ProfileCard').then((m) => m.ProfileCard));
// The call bars, the call screen and the incoming-call card show nothing until a call or a room exists: their code
// comes right after the first screen has painted, and the controller's state is shown as it is by then.
const CallOverlays = lazyComponent(() => import('../../calls/screen/CallOverlays').then((m) => m.CallOverlays), { quiet: true });

// The other screens and the dialogs are chunks of their own, fetched once the page is idle after home has painted.
const LATER_SCREENS = [...LATER_ROUTE_SCREENS, ProfileCard, CreateGroupModal];

/** Fetches the other screens' code when the page is first idle after home has painted (effects run after it). */
function preloadOtherScreens(): () => void {
  let cancelIdle = () => {};
  const timer = setTimeout(() => {
    cancelIdle = whenIdle(() => LATER_SCREENS.forEach((s) => s.preload()), 2000);
  }, 300);
  return () => {
    clearTimeout(timer);
    cancelIdle();
  };
}

// The create flows belong to later screens; until one exists its menu entry stays disabled.
const READY_FLOWS = new Set<string>(['new-message', 'community', 'group-dm', 'join']);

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
  useEffect(preloadOtherScreens, []);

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
            <div class="shell__area" key={section}>
              <div class="shell__main">{screenFor(route)}</div>
              {/* The fade-in of a new section: a cover of the page's colour that fades out over the built screen. */}
              <div class="shell__fade" aria-hidden="true" />
            </div>
          </div>
        )}
        {flow === 'new-message' && <NewMessageChooser variant="flow" avatarSize={38} onClose={() => setFlow(null)} />}
        {flow === 'community' && <CreateCommunityDialog onClose={() => setFlow(null)} />}
        {flow === 'group-dm' && <CreateGroupModal onClose={() => setFlow(null)} />}
        {flow === 'join' && <JoinByLinkDialog onClose={() => setFlow(null)} />}
        {settings && <SettingsDialog key={settings} section={settings} onClose={() => setSettings(null)} />}
        {profile && <CallableProfileCard key={profile.id} user={profile} onClose={() => setProfile(null)} />}
        <CallOverlays />
        <ConfirmOutlet />
        <PromptOutlet />
      </VoiceProvider>
    </ShellContext.Provider>
  );
}

/** The shared profile card, offering a call through this user's call controller. */
function CallableProfileCard({ user, onClose }: { user: User; onClose: () => void }) {
  const voice = useVoice();
  return <ProfileCard user={user} onClose={onClose} onCall={voice.callStatus.value ? undefined : () => voice.startCall(user)} />;
}
