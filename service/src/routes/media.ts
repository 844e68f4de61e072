import type { FastifyInstance } from 'fastify';
import { serviceOrigin, socketOrigin } from '../http/origin.js';
import type { ServiceContext } from '../http/context.js';
import { badRequest, HttpError } from '../http/errors.js';
import { requireSession } from '../http/session.js';
import { checkRoomAccess, type CallRosters, type CommunityRooms } from '../media/roomAccess.js';
import type { RoomTokens } from '../media/roomTokens.js';
import { MEDIA_SIGNAL_PATH } from '../media/mediaServer.js';
import { MEDIA_PROTOCOL_VERSION } from '../media/signals.js';
import { WindowLimit } from '../util/windowLimit.js';

const MAX_ROOM_LENGTH = 200;
const roomText = 'Не указана комната';
const tooOftenText = 'Слишком много подключений к звонкам — попробуйте через минуту';
/** Media sessions one user may ask for per minute: every reconnect asks once, a loop asks far more. */
export const MEDIA_SESSIONS_PER_MINUTE = 30;
export function mediaRoutes(
  app: FastifyInstance,
  { db, publicOrigin }: ServiceContext,
  tokens: RoomTokens,
  communities?: CommunityRooms,
  rosters?: CallRosters,
): void {
  const asked = new WindowLimit(MEDIA_SESSIONS_PER_MINUTE, 60_000);
  app.get('/media/session', async (req) => {
    const session = requireSession(db, req);
    if (!asked.allow(session.user.id)) throw new HttpError(429, tooOftenText);
    const room = (req.query as { room?: unknown }).room;
    if (typeof room !== 'string' || room === '' || room.length > MAX_ROOM_LENGTH) throw badRequest(roomText);
    const verdict = checkRoomAccess(db, communities, session.user.id, room, rosters);
    if (!verdict.ok) throw new HttpError(verdict.status, verdict.error);
    return {
      backend: 'halcyra',
      // A page served over https may only open wss: sockets, so the scheme follows the service's own.
      url: socketOrigin(serviceOrigin(req, publicOrigin)) + MEDIA_SIGNAL_PATH,
      token: tokens.issue({ userId: session.user.id, room, sessionId: session.sessionId }),
      protocolVersion: MEDIA_PROTOCOL_VERSION,
      iceServers: [],
    };
  });
}
