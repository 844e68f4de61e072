import type { FastifyInstance } from 'fastify';
import type { ServiceContext } from '../http/context.js';
import { keyRoutes } from './keys.js';

/** Everything beyond accounts, files and updates. */
export function registerFeatureRoutes(app: FastifyInstance, ctx: ServiceContext): void {
  keyRoutes(app, ctx);
}
