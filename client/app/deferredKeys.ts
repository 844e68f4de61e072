import { whenIdle } from '../core/platform/idle';
import type { RewrapResult, SessionKeyManager } from '../core/session/keyManagerPort';

export const KEYS_UNAVAILABLE = 'Не удалось загрузить модуль шифрования. Проверьте соединение и попробуйте ещё раз.';

/** The page's key manager and envelope (pageKeys.ts), fetched on first use. */
export const loadPageKeys = () => import('./pageKeys');

/**
 * The session gate's view of the page's key manager: the code comes on the first sign-in or password change. Set-up
 * never fails outwards, so code that cannot be fetched skips it as any other set-up failure does; a re-wrap without
 * it fails with a message, since the password must not change while the key stays under the old one.
 */
export const deferredKeyManager: SessionKeyManager = {
  setUp: (token, userId, password) =>
    loadPageKeys().then(
      (keys) => keys.pageKeyManager.setUp(token, userId, password),
      () => undefined,
    ),
  rewrap: (newPassword, token) =>
    loadPageKeys().then(
      (keys) => keys.pageKeyManager.rewrap(newPassword, token),
      (): RewrapResult => ({ ok: false, message: KEYS_UNAVAILABLE }),
    ),
};

/** Fetches the code ahead of a submit, e.g. once the sign-in screen is up and the page is idle. */
function fetchKeysAhead(): void {
  void loadPageKeys().catch(() => undefined);
}

/**
 * Fetches the code ahead once the page has loaded and is idle: the sign-in screen's own start (and the page's load)
 * never shares the machine with it. Returns a cancel function.
 */
export function fetchKeysAfterLoad(win: Window = window): () => void {
  let cancelIdle = () => {};
  const afterLoad = () => {
    cancelIdle = whenIdle(fetchKeysAhead, 2000);
  };
  if (win.document.readyState === 'complete') afterLoad();
  else win.addEventListener('load', afterLoad, { once: true });
  return () => {
    win.removeEventListener('load', afterLoad);
    cancelIdle();
  };
}
