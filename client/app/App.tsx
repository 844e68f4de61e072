import { useLayoutEffect, useMemo, useRef } from 'preact/hooks';
import { api } from '../core/api';
import { persistentStore, sessionStore } from '../core/platform/keyValueStore';
import { documentVisibility } from '../core/platform/visibility';
import { runMode } from '../core/runMode';
import { SessionGate } from '../core/session/gate';
import { startStartupLoads, type StartupLoads } from '../core/store/startupLoads';
import { SessionGateView } from '../core/session/SessionGateView';
import { lazyComponent } from '../ui/lazy';
import type { MainShellProps } from './shell/MainShell';
import { transport } from '../core/transport';
import { UpdateProvider } from '../core/update/ui';
import { deferredKeyManager, fetchKeysAfterLoad, loadPageKeys } from './deferredKeys';

type ShellProps = Omit<MainShellProps, 'envelope' | 'bindKeys'>;

// The signed-in shell (realtime channel, store, screens) loads after the sign-in screen is up, with the page's
// key manager and envelope, whose code is fetched beside it.
const MainShell = lazyComponent<ShellProps>(() =>
  Promise.all([import('./shell/MainShell'), loadPageKeys()]).then(([{ MainShell: Shell }, keys]) => {
    const bindKeys = (token: string, userId: string) => keys.pageKeyManager.bindAndLoad(token, userId);
    return (props: ShellProps) => <Shell {...props} envelope={keys.pageEnvelope} bindKeys={bindKeys} />;
  }),
);

export function App() {
  const gate = useMemo(
    () =>
      new SessionGate({
        api,
        transport,
        storage: persistentStore,
        sessionStorage: sessionStore,
        keyManager: deferredKeyManager,
        visibility: documentVisibility,
      }),
    [],
  );
  // The store's first loads, started with the stored token while it is checked; used once, for that token.
  const warm = useRef<{ token: string; loads: StartupLoads } | null>(null);
  // Before the first paint: without a stored token the sign-in screen is what paints first, not "Загрузка…".
  useLayoutEffect(() => {
    // With a stored session the shell is almost certainly next: fetch its code and its lists while the token is checked.
    const stored = persistentStore.get('token');
    if (stored) MainShell.preload();
    gate.start();
    // After the token check and the shell's code, which the screen needs first.
    if (stored) warm.current = { token: stored, loads: startStartupLoads(api, stored) };
    // Signed out: the key code a submit needs comes while the person types.
    const cancelIdle = stored ? () => {} : fetchKeysAfterLoad();
    return () => {
      cancelIdle();
      gate.dispose();
    };
  }, [gate]);
  const takeWarmLoads = (token: string): StartupLoads | undefined => {
    const found = warm.current;
    warm.current = null;
    return found && found.token === token ? found.loads : undefined;
  };

  const resolveUrl = (p: string) => transport.resolveUrl(p);
  return (
    <UpdateProvider>
      <SessionGateView
      gate={gate}
      desktop={runMode.isDesktop}
      android={runMode.isAndroid}
      resolveUrl={resolveUrl}
      serviceOrigin={transport.serviceOrigin()}
      shell={() => (
        <MainShell
          key={gate.user.value?.id}
          gate={gate}
          api={api}
          takeWarmLoads={takeWarmLoads}
          serviceOrigin={transport.serviceOrigin()}
          resolveUrl={resolveUrl}
          isAndroid={runMode.isAndroid}
        />
      )}
      />
    </UpdateProvider>
  );
}
