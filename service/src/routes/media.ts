import type { FastifyInstance, FastifyRequest } from 'fastify';
import type { ServiceContext } from '../http/context.js';
import { badRequest, HttpError } from '../http/errors.js';
import { requireSession } from '../http/session.js';
import { checkRoomAccess, type CommunityRooms } from '../media/roomAccess.js';
import type { RoomTokens } from '../media/roomTokens.js';
import { MEDIA_SIGNAL_PATH } from '../media/mediaServer.js';
import { MEDIA_PROTOCOL_VERSION } from '../media/signals.js';

const MAX_ROOM_LENGTH = 200;
const roomText = 'Не указана комната';
const HOST_PATTERN = /^[A-Za-z0-9.-]+(:\d{1,5})?$|^\[[0-9A-Fa-f:.]+\](:\d{1,5})?$/;

/** The signalling address as the caller reached this service, so a client on any loopback name finds it. */
function signalUrl(req: FastifyRequest): string {
  const host = req.headers.host;
  const address = req.server.server.address();
  const fallback = typeof address === 'object' && address ? `127.0.0.1:${address.port}` : '127.0.0.1:8080';
  return `ws://${host && HOST_PATTERN.test(host) ? host : fallback}${MEDIA_SIGNAL_PATH}`;
}

export function mediaRoutes(app: FastifyInstance, { db }: ServiceContext, tokens: RoomTokens, communities?: CommunityRooms): void {
  app.get('/media/session', async (req) => {
    const session = requireSession(db, req);
    const room = (req.query as { room?: unknown }).room;
    if (typeof room !== 'string' || room === '' || room.length > MAX_ROOM_LENGTH) throw badRequest(roomText);
    const verdict = checkRoomAccess(db, communities, session.user.id, room);
    if (!verdict.ok) throw new HttpError(verdict.status, verdict.error);
    return {
      backend: 'halcyra',
      url: signalUrl(req),
      token: tokens.issue({ userId: session.user.id, room, sessionId: session.sessionId }),
      protocolVersion: MEDIA_PROTOCOL_VERSION,
      iceServers: [],
    };
  });
}
