import type { FastifyInstance } from 'fastify';
import type { ServiceContext } from '../http/context.js';
import { notFound } from '../http/errors.js';
import { requireSession } from '../http/session.js';
import type { VoiceRooms } from '../calls/voiceRooms.js';
import { memberIdsOf } from '../store/communities.js';
import { managedServer } from './communities.js';

const channelNotFound = 'Комната не найдена';

/**
 * Removing a community's room: managers only; everyone inside a voice room that goes is put out of it, and the
 * members' lists are told to reload.
 */
export function voiceRoomRoutes(app: FastifyInstance, { db, hub }: ServiceContext, rooms: VoiceRooms): void {
  app.delete<{ Params: { channelId: string } }>('/channels/:channelId', async (req) => {
    const { user } = requireSession(db, req);
    const channel = db.prepare('SELECT id, server_id, type FROM channels WHERE id = ?').get(req.params.channelId) as
      | { id: string; server_id: string; type: string }
      | undefined;
    if (!channel) throw notFound(channelNotFound);
    const { server } = managedServer(db, channel.server_id, user);
    db.prepare('DELETE FROM channels WHERE id = ?').run(channel.id);
    if (channel.type === 'voice') {
      rooms.roomDeleted(channel.id);
      hub.accessChanged(); // its media room empties too
    }
    hub.toUsers(memberIdsOf(db, server.id), 'server_structure_changed', { serverId: server.id });
    return {};
  });
}
