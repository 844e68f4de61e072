import type { FastifyInstance } from 'fastify';
import type { ServiceContext } from '../http/context.js';
import { badRequest, conflict, notFound } from '../http/errors.js';
import { objectBody } from '../http/validate.js';
import { requireSession } from '../http/session.js';
import { isKeyText, KEY_LOOKUP_MAX, keyTexts } from '../store/keys.js';
import { userById } from '../store/users.js';
import { texts } from '../auth/rules.js';

export function keyRoutes(app: FastifyInstance, { db, passwordChecks }: ServiceContext): void {
  app.get('/keys/me', async (req) => {
    const { user } = requireSession(db, req);
    return {
      ...(user.pub_key ? { pubKey: user.pub_key } : {}),
      ...(user.enc_priv_key ? { encPrivKey: user.enc_priv_key } : {}),
    };
  });

  app.post('/keys/init', async (req) => {
    const { user } = requireSession(db, req);
    const body = objectBody(req.body);
    if (!isKeyText(body.pubKey) || !isKeyText(body.encPrivKey)) throw badRequest(keyTexts.badKey);
    // Only the first key pair is taken: replacing it would make every earlier envelope unreadable.
    const info = db
      .prepare('UPDATE users SET pub_key = ?, enc_priv_key = ? WHERE id = ? AND pub_key IS NULL')
      .run(body.pubKey, body.encPrivKey, user.id);
    if (info.changes === 0) throw conflict(keyTexts.alreadyInitialised);
    return {};
  });

  // Replacing the backup strands every earlier envelope on new devices, so a token alone is not enough.
  app.post('/keys/rewrap', async (req) => {
    const { user } = requireSession(db, req);
    const body = objectBody(req.body);
    const current = body.currentPassword;
    if (typeof current !== 'string' || current === '') throw badRequest('Укажите текущий пароль');
    if (!isKeyText(body.encPrivKey)) throw badRequest(keyTexts.badKey);
    if (!(await passwordChecks.verify(user.id, current, user.password_hash))) throw badRequest(texts.wrongCurrentPassword);
    const info = db
      .prepare('UPDATE users SET enc_priv_key = ? WHERE id = ? AND pub_key IS NOT NULL')
      .run(body.encPrivKey, user.id);
    if (info.changes === 0) throw conflict(keyTexts.notInitialised);
    return {};
  });

  app.get<{ Params: { userId: string } }>('/keys/:userId', async (req) => {
    requireSession(db, req);
    const user = userById(db, req.params.userId);
    if (!user) throw notFound('Пользователь не найден');
    return user.pub_key ? { pubKey: user.pub_key } : {};
  });

  // Many public keys in one request, so a client opening a long conversation list asks once, not per peer.
  // Every known user is in the answer (null: no key published); an unknown id is left out.
  app.post('/keys/lookup', async (req) => {
    requireSession(db, req);
    const ids = objectBody(req.body).userIds;
    if (!Array.isArray(ids) || ids.length > KEY_LOOKUP_MAX || !ids.every((id) => typeof id === 'string' && id !== '' && id.length <= 200)) {
      throw badRequest(keyTexts.badLookup);
    }
    const rows = db
      .prepare('SELECT id, pub_key FROM users WHERE id IN (SELECT value FROM json_each(?))')
      .all(JSON.stringify([...new Set(ids as string[])])) as Array<{ id: string; pub_key: string | null }>;
    return { keys: Object.fromEntries(rows.map((r) => [r.id, r.pub_key || null])) };
  });
}
