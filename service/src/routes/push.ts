import type { FastifyInstance } from 'fastify';
import type { ServiceContext } from '../http/context.js';
import { badRequest } from '../http/errors.js';
import { objectBody, requiredText } from '../http/validate.js';
import { requireSession } from '../http/session.js';
import { PUSH_PLATFORM } from '../push/pusher.js';

const TOKEN_MAX = 4096;
const texts = {
  token: 'Некорректный токен устройства',
  platform: 'Неподдерживаемая платформа',
} as const;

function deviceToken(body: Record<string, unknown>): string {
  const token = requiredText(body, 'token', texts.token).trim();
  if (!token || token.length > TOKEN_MAX) throw badRequest(texts.token);
  return token;
}

export function pushRoutes(app: FastifyInstance, { db, pusher }: ServiceContext): void {
  app.post('/push/register', async (req) => {
    const { user } = requireSession(db, req);
    const body = objectBody(req.body);
    const token = deviceToken(body);
    if (body.platform !== PUSH_PLATFORM) throw badRequest(texts.platform);
    pusher.register(user.id, token);
    return {};
  });

  app.post('/push/unregister', async (req) => {
    const { user } = requireSession(db, req);
    pusher.unregister(user.id, deviceToken(objectBody(req.body)));
    return {};
  });
}
