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

/** Fetches the code ahead of a submit, once the person starts on the sign-in form. */
function fetchKeysAhead(): void {
  void loadPageKeys().catch(() => undefined);
}

/** What a person does before a submit: a key, a press, or a field a password manager fills in. */
const FIRST_MOVES = ['keydown', 'pointerdown', 'input'] as const;

/**
 * Fetches the code ahead at the person's first key, press or filled field on the page: typing a name and a password
 * leaves it seconds to arrive, while fetched when the page first went idle it shared the machine with the sign-in
 * screen's own first moments. A submit that comes first fetches it itself. Returns a cancel function.
 */
export function fetchKeysOnFirstInput(win: Window = window): () => void {
  const stop = () => {
    for (const type of FIRST_MOVES) win.removeEventListener(type, first, true);
  };
  const first = () => {
    stop();
    fetchKeysAhead();
  };
  for (const type of FIRST_MOVES) win.addEventListener(type, first, true);
  return stop;
}
