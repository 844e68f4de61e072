import type { FastifyInstance } from 'fastify';
import type { ServiceContext } from '../http/context.js';
import { badRequest, notFound } from '../http/errors.js';
import { requireSession } from '../http/session.js';
import { objectBody, optionalText, requiredText } from '../http/validate.js';
import type { VoiceRooms } from '../calls/voiceRooms.js';
import type { Db } from '../db/open.js';
import { memberIdsOf } from '../store/communities.js';
import { newId, nowIso } from '../util/ids.js';
import { managedServer } from './communities.js';

const texts = {
  notFound: 'Комната не найдена',
  nameMissing: 'Укажите название комнаты',
  nameTooLong: 'Название комнаты длиннее 100 символов',
  wrongType: 'Неизвестный тип комнаты',
};
const channelTypes = new Set(['text', 'voice']);
const nameMax = 100;

function channelName(body: Record<string, unknown>): string {
  const name = requiredText(body, 'name', texts.nameMissing).trim();
  if (!name) throw badRequest(texts.nameMissing);
  if (name.length > nameMax) throw badRequest(texts.nameTooLong);
  return name;
}

function channelById(db: Db, id: string) {
  const channel = db.prepare('SELECT id, server_id, type FROM channels WHERE id = ?').get(id) as
    | { id: string; server_id: string; type: string }
    | undefined;
  if (!channel) throw notFound(texts.notFound);
  return channel;
}

/**
 * A community's rooms: managers create, rename and remove them, and every member's lists are told to reload.
 * Everyone inside a voice room that goes is put out of it.
 */
export function channelRoutes(app: FastifyInstance, { db, hub }: ServiceContext, rooms: VoiceRooms): void {
  const structureChanged = (serverId: string) =>
    hub.toUsers(memberIdsOf(db, serverId), 'server_structure_changed', { serverId });

  app.post<{ Params: { serverId: string } }>('/servers/:serverId/channels', async (req) => {
    const { user } = requireSession(db, req);
    const { server } = managedServer(db, req.params.serverId, user);
    const body = objectBody(req.body);
    const name = channelName(body);
    const type = optionalText(body, 'type', texts.wrongType) ?? 'text';
    if (!channelTypes.has(type)) throw badRequest(texts.wrongType);
    const id = newId();
    db.prepare(
      `INSERT INTO channels (id, server_id, name, type, position, created_at)
       VALUES (?, ?, ?, ?, (SELECT COALESCE(MAX(position), -1) + 1 FROM channels WHERE server_id = ?), ?)`,
    ).run(id, server.id, name, type, server.id, nowIso());
    structureChanged(server.id);
    return { channel: { id, name, type } };
  });

  app.patch<{ Params: { channelId: string } }>('/channels/:channelId', async (req) => {
    const { user } = requireSession(db, req);
    const channel = channelById(db, req.params.channelId);
    const { server } = managedServer(db, channel.server_id, user);
    const name = channelName(objectBody(req.body));
    db.prepare('UPDATE channels SET name = ? WHERE id = ?').run(name, channel.id);
    structureChanged(server.id);
    return { channel: { id: channel.id, name, type: channel.type } };
  });

  app.delete<{ Params: { channelId: string } }>('/channels/:channelId', async (req) => {
    const { user } = requireSession(db, req);
    const channel = channelById(db, req.params.channelId);
    const { server } = managedServer(db, channel.server_id, user);
    db.prepare('DELETE FROM channels WHERE id = ?').run(channel.id);
    if (channel.type === 'voice') {
      rooms.roomDeleted(channel.id);
      hub.accessChanged(); // its media room empties too
    }
    structureChanged(server.id);
    return {};
  });
}
