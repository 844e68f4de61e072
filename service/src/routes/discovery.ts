import type { FastifyInstance } from 'fastify';
import type { ServiceContext } from '../http/context.js';
import { requireSession } from '../http/session.js';

/**
 * Views across communities. Discussions and events are not kept yet, so search finds no content and no
 * event is coming up.
 */
export function discoveryRoutes(app: FastifyInstance, { db }: ServiceContext): void {
  app.get<{ Querystring: { q?: unknown } }>('/search', async (req) => {
    requireSession(db, req);
    return { results: [] };
  });

  app.get('/events/upcoming', async (req) => {
    requireSession(db, req);
    return { events: [] };
  });
}
