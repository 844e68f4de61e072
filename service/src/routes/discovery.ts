import type { FastifyInstance } from 'fastify';
import type { ServiceContext } from '../http/context.js';
import { requireSession } from '../http/session.js';

/** Views across communities. Content search finds nothing yet; upcoming events live with the events. */
export function discoveryRoutes(app: FastifyInstance, { db }: ServiceContext): void {
  app.get<{ Querystring: { q?: unknown } }>('/search', async (req) => {
    requireSession(db, req);
    return { results: [] };
  });
}
