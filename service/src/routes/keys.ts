import type { FastifyInstance } from 'fastify';
import type { ServiceContext } from '../http/context.js';
import { badRequest, conflict, notFound } from '../http/errors.js';
import { objectBody } from '../http/validate.js';
import { requireSession } from '../http/session.js';
import { isKeyText, keyTexts } from '../store/keys.js';
import { userById } from '../store/users.js';
import { verifyPassword } from '../auth/passwords.js';
import { texts } from '../auth/rules.js';

export function keyRoutes(app: FastifyInstance, { db }: ServiceContext): void {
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
    if (!(await verifyPassword(current, user.password_hash))) throw badRequest(texts.wrongCurrentPassword);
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
}
