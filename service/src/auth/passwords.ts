import { randomBytes, scrypt, timingSafeEqual } from 'node:crypto';
import { HttpError } from '../http/errors.js';
import { WindowLimit } from '../util/windowLimit.js';

const KEY_LENGTH = 32;
const COST = 16384;

function derive(password: string, salt: Buffer): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    scrypt(password, salt, KEY_LENGTH, { N: COST, r: 8, p: 1 }, (err, key) => (err ? reject(err) : resolve(key)));
  });
}

/** `scrypt$N$salt$hash`, salt and hash in base64. */
export async function hashPassword(password: string): Promise<string> {
  const salt = randomBytes(16);
  const key = await derive(password, salt);
  return `scrypt$${COST}$${salt.toString('base64')}$${key.toString('base64')}`;
}

export async function verifyPassword(password: string, stored: string): Promise<boolean> {
  const [scheme, cost, saltB64, keyB64] = stored.split('$');
  if (scheme !== 'scrypt' || Number(cost) !== COST || !saltB64 || !keyB64) return false;
  const expected = Buffer.from(keyB64, 'base64');
  const key = await derive(password, Buffer.from(saltB64, 'base64'));
  return key.length === expected.length && timingSafeEqual(key, expected);
}

/** Password checks of a signed-in account (change, delete, key backup): enough for typos, too few for guessing. */
export const ACCOUNT_PASSWORD_CHECKS = { max: 5, windowMs: 15 * 60_000 } as const;
const tooManyChecks = (minutes: number) => `Слишком много попыток ввода пароля. Повторите через ${minutes} мин`;

/**
 * Checks the password of a signed-in account: a stolen session token must not become a way to guess the
 * password, so each account gets a few checks per window whatever address they come from.
 */
export class AccountPasswordChecks {
  private readonly limit = new WindowLimit(ACCOUNT_PASSWORD_CHECKS.max, ACCOUNT_PASSWORD_CHECKS.windowMs);

  /** Refuses with 429 once the account's checks are used up; otherwise answers whether the password is right. */
  async verify(userId: string, password: string, stored: string): Promise<boolean> {
    if (!this.limit.allow(userId)) {
      throw new HttpError(429, tooManyChecks(Math.max(1, Math.ceil(this.limit.waitMs(userId) / 60_000))));
    }
    return verifyPassword(password, stored);
  }
}
