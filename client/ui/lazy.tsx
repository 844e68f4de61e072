import type { ComponentType } from 'preact';
import { useEffect, useState } from 'preact/hooks';

/**
 * A component whose code is fetched on first use; until it arrives the page shows "Загрузка…".
 * A failed fetch (a dropped connection while loading a chunk) is retried on the next mount.
 */
export function lazyComponent<P extends object>(
  load: () => Promise<ComponentType<P>>,
): ComponentType<P> & { preload: () => void } {
  let loaded: ComponentType<P> | null = null;
  let pending: Promise<ComponentType<P>> | null = null;
  const fetchOnce = () =>
    (pending ??= load().then(
      (c) => (loaded = c),
      (e: unknown) => {
        pending = null;
        throw e;
      },
    ));
  function Lazy(props: P) {
    const [component, setComponent] = useState<ComponentType<P> | null>(() => loaded);
    useEffect(() => {
      // Mounting is the first moment this instance can show code that a preload may already have fetched.
      let live = true;
      fetchOnce()
        .then((c) => live && setComponent(() => c))
        .catch(() => undefined);
      return () => {
        live = false;
      };
    }, []);
    const C = component;
    return C ? <C {...props} /> : <div class="centered-note">Загрузка…</div>;
  }
  /** Starts fetching the code ahead of the first use; a failure is left for the mount to retry. */
  Lazy.preload = () => void fetchOnce().catch(() => undefined);
  return Lazy;
}
