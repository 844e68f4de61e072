import type { ComponentType } from 'preact';
import { useEffect, useState } from 'preact/hooks';

export const LOAD_FAILED = 'Не удалось загрузить экран.';
export const RETRY = 'Повторить';
/** How long a quiet piece waits before it asks for its code again after a failed fetch. */
export const QUIET_RETRY_MS = 5000;

export interface LazyOptions {
  /**
   * For pieces that float over a screen and are empty most of the time (the call bars and the call screen): nothing
   * is shown while the code loads, and a failed fetch is tried again by itself after `QUIET_RETRY_MS`.
   */
  quiet?: boolean;
  /** A quiet piece's wait before it asks again; `QUIET_RETRY_MS` unless given. */
  retryMs?: number;
}

/**
 * A component whose code is fetched on first use; until it arrives the page shows "Загрузка…".
 * A failed fetch (a dropped connection while loading a chunk) shows an error with a retry button; the next
 * mount also tries again.
 */
export function lazyComponent<P extends object>(
  load: () => Promise<ComponentType<P>>,
  { quiet = false, retryMs = QUIET_RETRY_MS }: LazyOptions = {},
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
    const [failed, setFailed] = useState(false);
    const [attempt, setAttempt] = useState(0);
    useEffect(() => {
      // Mounting is the first moment this instance can show code that a preload may already have fetched.
      let live = true;
      fetchOnce().then(
        (c) => live && setComponent(() => c),
        () => live && setFailed(true),
      );
      return () => {
        live = false;
      };
    }, [attempt]);
    useEffect(() => {
      if (!quiet || !failed) return;
      const timer = setTimeout(() => {
        setFailed(false);
        setAttempt((n) => n + 1);
      }, retryMs);
      return () => clearTimeout(timer);
    }, [failed]);
    const C = component;
    if (C) return <C {...props} />;
    if (quiet) return null;
    if (failed) {
      return (
        <div class="centered-note" role="alert">
          {LOAD_FAILED}{' '}
          <button
            type="button"
            class="btn btn--ghost"
            onClick={() => {
              setFailed(false);
              setAttempt((n) => n + 1);
            }}
          >
            {RETRY}
          </button>
        </div>
      );
    }
    return <div class="centered-note">Загрузка…</div>;
  }
  /** Starts fetching the code ahead of the first use; a failure is left for the mount to retry. */
  Lazy.preload = () => void fetchOnce().catch(() => undefined);
  return Lazy;
}
