import type { FastifyInstance } from 'fastify';
import type { ServiceContext } from '../http/context.js';
import { keyRoutes } from './keys.js';
import { dmRoutes } from './dm.js';
import { groupRoutes } from './groups.js';
import { communityRoutes } from './communities.js';
import { discussionRoutes } from './discussions.js';
import { eventRoutes } from './events.js';
import { memberRoutes } from './members.js';
import { peopleRoutes } from './people.js';
import { announcementRoutes } from './announcements.js';
import { discoveryRoutes } from './discovery.js';
import { adminRoutes } from './admin.js';
import { pushRoutes } from './push.js';

/** Everything beyond accounts, files and updates. */
export function registerFeatureRoutes(app: FastifyInstance, ctx: ServiceContext): void {
  keyRoutes(app, ctx);
  dmRoutes(app, ctx);
  groupRoutes(app, ctx);
  communityRoutes(app, ctx);
  memberRoutes(app, ctx);
  discussionRoutes(app, ctx);
  eventRoutes(app, ctx);
  peopleRoutes(app, ctx);
  announcementRoutes(app, ctx);
  discoveryRoutes(app, ctx);
  adminRoutes(app, ctx);
  pushRoutes(app, ctx);
}
