// Public keys and wrapped private-key blobs are opaque Base64 to the service; it checks only the form.
const BASE64 = /^[A-Za-z0-9+/]+={0,2}$/;
export const KEY_TEXT_MAX = 8192;
/** Ids one key lookup may ask for. */
export const KEY_LOOKUP_MAX = 500;

export function isKeyText(value: unknown): value is string {
  return typeof value === 'string' && value.length > 0 && value.length <= KEY_TEXT_MAX && BASE64.test(value);
}

export const keyTexts = {
  badKey: 'Некорректный ключ шифрования',
  alreadyInitialised: 'Ключ шифрования уже создан',
  notInitialised: 'Ключ шифрования ещё не создан',
  badLookup: 'Некорректный список пользователей',
} as const;
