import type { FastifyInstance } from 'fastify';
import type { ServiceContext } from '../http/context.js';
import { notFound } from '../http/errors.js';
import { requireSession } from '../http/session.js';

/**
 * Community-wide views. Communities are not stored by this service yet, so these answer from what
 * exists: no communities, hence no discussions, events or content hits, and any community id is unknown.
 */
export function discoveryRoutes(app: FastifyInstance, { db }: ServiceContext): void {
  app.get('/servers', async (req) => {
    requireSession(db, req);
    return { servers: [] };
  });

  app.get<{ Querystring: { q?: unknown } }>('/search', async (req) => {
    requireSession(db, req);
    return { results: [] };
  });

  app.get('/events/upcoming', async (req) => {
    requireSession(db, req);
    return { events: [] };
  });

  app.get<{ Params: { serverId: string } }>('/servers/:serverId/discussions', async (req) => {
    requireSession(db, req);
    throw notFound('Сообщество не найдено');
  });
}
