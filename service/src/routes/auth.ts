import type { FastifyInstance } from 'fastify';
import type { ServiceContext } from '../http/context.js';
import { badRequest, conflict, HttpError } from '../http/errors.js';
import { objectBody, requiredText, uploadUrlPattern, type Body } from '../http/validate.js';
import { requireSession } from '../http/session.js';
import { hashPassword, verifyPassword } from '../auth/passwords.js';
import {
  DISPLAY_NAME_MAX,
  normaliseDisplayName,
  passwordProblem,
  texts,
  usernameProblem,
} from '../auth/rules.js';
import { createMediaToken, createSession, endSession, revokeSessions } from '../auth/sessions.js';
import { activeBan, banText, ownUser, userById, userByName, type UserRow } from '../store/users.js';
import { isKeyText, keyTexts } from '../store/keys.js';
import { deleteAccount } from '../store/accounts.js';
import { storedNameOf } from '../store/files.js';
import { newId, nowIso } from '../util/ids.js';
import { perAddressLimit } from '../http/rate-limit.js';

const missingCredentials = 'Укажите имя пользователя и пароль';
// Compared against when the login is unknown, so both refusals take the same time.
const DUMMY_HASH = 'scrypt$16384$AAAAAAAAAAAAAAAAAAAAAA==$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=';

function isUniqueViolation(err: unknown): boolean {
  return typeof err === 'object' && err !== null && (err as { code?: string }).code === 'SQLITE_CONSTRAINT_UNIQUE';
}

function checkPassword(password: string, short?: string): void {
  const problem = passwordProblem(password, short);
  if (problem) throw badRequest(problem);
}

function checkUsername(db: ServiceContext['db'], username: string, exceptUserId?: string): void {
  const problem = usernameProblem(username);
  if (problem) throw badRequest(problem);
  const existing = userByName(db, username);
  if (existing && existing.id !== exceptUserId) throw conflict(texts.usernameTaken);
}

/** An optional wrapped key blob; a present but malformed one is refused rather than ignored. */
function optionalKeyBlob(body: Body): string | undefined {
  const value = body.encPrivKey;
  if (value === undefined || value === null) return undefined;
  if (!isKeyText(value)) throw badRequest(keyTexts.badKey);
  return value;
}

export function authRoutes(app: FastifyInstance, ctx: ServiceContext): void {
  const { db, hub } = ctx;

  const signedIn = (user: UserRow) => {
    const { token, sessionId } = createSession(db, user.id);
    return { token, user: ownUser(user), mediaToken: createMediaToken(db, sessionId) };
  };

  const createUser = async (username: string, password: string, displayName: string | null, guest: boolean) => {
    const id = newId();
    const hash = await hashPassword(password);
    try {
      db.prepare(
        `INSERT INTO users (id, username, display_name, password_hash, is_guest, created_at) VALUES (?, ?, ?, ?, ?, ?)`,
      ).run(id, username, displayName, hash, guest ? 1 : 0, nowIso());
    } catch (err) {
      if (isUniqueViolation(err)) throw conflict(texts.usernameTaken);
      throw err;
    }
    return userById(db, id)!;
  };

  app.post('/auth/register', perAddressLimit, async (req) => {
    const body = objectBody(req.body);
    const username = requiredText(body, 'username', missingCredentials).trim();
    const password = requiredText(body, 'password', missingCredentials);
    const rawDisplay = body.displayName;
    if (rawDisplay !== undefined && rawDisplay !== null && typeof rawDisplay !== 'string') {
      throw badRequest('Некорректный ник');
    }
    const displayName = typeof rawDisplay === 'string' ? normaliseDisplayName(rawDisplay) : null;
    checkUsername(db, username);
    checkPassword(password);
    if (displayName && displayName.length > DISPLAY_NAME_MAX) throw badRequest(texts.displayNameLong);
    return signedIn(await createUser(username, password, displayName, false));
  });

  app.post('/auth/login', perAddressLimit, async (req) => {
    const body = objectBody(req.body);
    const username = requiredText(body, 'username', missingCredentials).trim();
    const password = requiredText(body, 'password', missingCredentials);
    const user = username ? userByName(db, username) : undefined;
    const ok = await verifyPassword(password, user?.password_hash ?? DUMMY_HASH);
    if (!user || !ok) throw new HttpError(401, texts.wrongCredentials);
    if (activeBan(user)) throw new HttpError(403, banText(user), 'banned');
    return signedIn(user);
  });

  app.post('/auth/guest', perAddressLimit, async (req) => {
    const body = objectBody(req.body);
    const password = requiredText(body, 'password', 'Не передан пароль гостевого аккаунта');
    checkPassword(password);
    for (let attempt = 0; attempt < 5; attempt++) {
      const username = `guest_${newId().replace(/-/g, '').slice(0, 10)}`;
      try {
        return signedIn(await createUser(username, password, null, true));
      } catch (err) {
        if (!(err instanceof HttpError && err.status === 409)) throw err;
      }
    }
    throw new HttpError(500, 'Не удалось создать гостевой аккаунт');
  });

  app.get('/auth/me', async (req) => {
    const { user, sessionId } = requireSession(db, req);
    return { user: ownUser(user), mediaToken: createMediaToken(db, sessionId) };
  });

  // Signing out ends the session here too: a copied token, its media tokens and its live sockets stop working.
  app.post('/auth/logout', async (req) => {
    const { sessionId } = requireSession(db, req);
    endSession(db, sessionId);
    hub.accessChanged();
    return {};
  });

  app.get('/auth/media-token', async (req) => {
    const { sessionId } = requireSession(db, req);
    return { mediaToken: createMediaToken(db, sessionId) };
  });

  /** New password in place: every old session ends, the caller gets a fresh token. */
  const replaceSessions = (userId: string) => {
    revokeSessions(db, userId);
    const { token, sessionId } = createSession(db, userId);
    return { token, mediaToken: createMediaToken(db, sessionId), mediaRevocationPending: false };
  };

  app.post('/auth/claim', async (req) => {
    const { user } = requireSession(db, req);
    const body = objectBody(req.body);
    const username = requiredText(body, 'username', missingCredentials).trim();
    const password = requiredText(body, 'password', missingCredentials);
    const blob = optionalKeyBlob(body);
    if (user.is_guest !== 1) throw conflict('Аккаунт уже закреплён');
    checkUsername(db, username, user.id);
    checkPassword(password);
    const hash = await hashPassword(password);
    // The new name, the password, the key backup and the fresh session land together or not at all.
    const answer = db.transaction(() => {
      // Re-checked here: the same guest may have been claimed by another request while the hash was computed.
      const claimed = db
        .prepare(
          'UPDATE users SET username = ?, password_hash = ?, is_guest = 0, enc_priv_key = COALESCE(?, enc_priv_key) WHERE id = ? AND is_guest = 1',
        )
        .run(username, hash, blob ?? null, user.id);
      if (claimed.changes === 0) throw conflict('Аккаунт уже закреплён');
      return replaceSessions(user.id);
    });
    let result;
    try {
      result = answer();
    } catch (err) {
      if (isUniqueViolation(err)) throw conflict(texts.usernameTaken);
      throw err;
    }
    hub.accessChanged();
    return { ...result, user: ownUser(userById(db, user.id)!) };
  });

  app.post('/auth/change-password', async (req) => {
    const { user } = requireSession(db, req);
    const body = objectBody(req.body);
    const current = requiredText(body, 'currentPassword', 'Укажите текущий пароль');
    const next = requiredText(body, 'newPassword', texts.newPasswordShort);
    const blob = optionalKeyBlob(body);
    checkPassword(next, texts.newPasswordShort);
    if (!(await ctx.passwordChecks.verify(user.id, current, user.password_hash))) throw badRequest(texts.wrongCurrentPassword);
    const hash = await hashPassword(next);
    const answer = db.transaction(() => {
      db.prepare('UPDATE users SET password_hash = ?, enc_priv_key = COALESCE(?, enc_priv_key) WHERE id = ?').run(
        hash,
        blob ?? null,
        user.id,
      );
      return replaceSessions(user.id);
    })();
    hub.accessChanged();
    return answer;
  });

  app.post('/auth/delete', async (req) => {
    const { user } = requireSession(db, req);
    const body = objectBody(req.body);
    const password = requiredText(body, 'password', 'Укажите пароль');
    if (!(await ctx.passwordChecks.verify(user.id, password, user.password_hash))) throw badRequest(texts.wrongPassword);
    deleteAccount(db, hub, ctx.uploads, user.id);
    return {};
  });

  app.post('/auth/display-name', async (req) => {
    const { user } = requireSession(db, req);
    const body = objectBody(req.body);
    const raw = body.displayName;
    if (raw !== null && typeof raw !== 'string') throw badRequest('Некорректный ник');
    const displayName = raw === null ? null : normaliseDisplayName(raw);
    if (displayName && displayName.length > DISPLAY_NAME_MAX) throw badRequest(texts.displayNameLong);
    db.prepare('UPDATE users SET display_name = ? WHERE id = ?').run(displayName, user.id);
    return { user: ownUser(userById(db, user.id)!) };
  });

  app.post('/auth/avatar', async (req) => {
    const { user } = requireSession(db, req);
    const body = objectBody(req.body);
    const url = body.url;
    if (url !== null) {
      if (typeof url !== 'string' || !uploadUrlPattern.test(url)) throw badRequest('Некорректный адрес изображения');
      const file = ctx.uploads.readable(user.id, storedNameOf(url));
      if (!file || !file.mime.startsWith('image/')) throw badRequest('Аватар должен быть изображением');
    }
    ctx.uploads.releasing((release) => {
      db.prepare('UPDATE users SET avatar_url = ? WHERE id = ?').run(url, user.id);
      release(user.avatar_url);
    });
    return { user: ownUser(userById(db, user.id)!) };
  });

  const prefColumns = {
    notifyDm: 'notify_dm',
    notifyMention: 'notify_mention',
    notifyCall: 'notify_call',
    dndEnabled: 'dnd_enabled',
  } as const;

  app.post('/auth/notification-prefs', async (req) => {
    const { user } = requireSession(db, req);
    const body = objectBody(req.body);
    const changes: [string, number][] = [];
    for (const [key, column] of Object.entries(prefColumns)) {
      const value = body[key];
      if (value === undefined) continue;
      if (typeof value !== 'boolean') throw badRequest('Некорректные настройки уведомлений');
      changes.push([column, value ? 1 : 0]);
    }
    db.transaction(() => {
      // Column names come from the fixed table above, never from the request.
      for (const [column, value] of changes) db.prepare(`UPDATE users SET ${column} = ? WHERE id = ?`).run(value, user.id);
    })();
    return { user: ownUser(userById(db, user.id)!) };
  });
}

