import type { ComponentType } from 'preact';
import { useEffect, useState } from 'preact/hooks';

/**
 * A component whose code is fetched on first use; until it arrives the page shows "Загрузка…".
 * A failed fetch (a dropped connection while loading a chunk) is retried on the next mount.
 */
export function lazyComponent<P extends object>(load: () => Promise<ComponentType<P>>): ComponentType<P> {
  let loaded: ComponentType<P> | null = null;
  let pending: Promise<ComponentType<P>> | null = null;
  return function Lazy(props: P) {
    const [component, setComponent] = useState<ComponentType<P> | null>(() => loaded);
    useEffect(() => {
      if (loaded) return;
      let live = true;
      pending ??= load().then(
        (c) => (loaded = c),
        (e: unknown) => {
          pending = null;
          throw e;
        },
      );
      pending.then((c) => live && setComponent(() => c)).catch(() => undefined);
      return () => {
        live = false;
      };
    }, []);
    const C = component;
    return C ? <C {...props} /> : <div class="centered-note">Загрузка…</div>;
  };
}
