import { useEffect, useMemo } from 'preact/hooks';
import { api } from './api';
import { persistentStore, sessionStore } from './platform/keyValueStore';
import { documentVisibility } from './platform/visibility';
import { runMode } from './runMode';
import { SessionGate } from './session/gate';
import { emptyKeyManager, type SessionKeyManager } from './session/keyManagerPort';
import { SessionGateView } from './session/SessionGateView';
import { SignedInFrame } from './shell/SignedInFrame';
import { transport } from './transport';

export function App({ keyManager = emptyKeyManager }: { keyManager?: SessionKeyManager }) {
  const gate = useMemo(
    () =>
      new SessionGate({
        api,
        transport,
        storage: persistentStore,
        sessionStorage: sessionStore,
        keyManager,
        visibility: documentVisibility,
      }),
    [keyManager],
  );
  useEffect(() => {
    gate.start();
    return () => gate.dispose();
  }, [gate]);

  return (
    <SessionGateView
      gate={gate}
      desktop={runMode.isDesktop}
      android={runMode.isAndroid}
      resolveUrl={(p) => transport.resolveUrl(p)}
      serviceOrigin={transport.serviceOrigin()}
      shell={() => <SignedInFrame key={gate.token.value} gate={gate} />}
    />
  );
}
