import type { FastifyInstance } from 'fastify';
import type { ServiceContext } from '../http/context.js';
import { badRequest, forbidden, notFound } from '../http/errors.js';
import { objectBody, optionalText, requiredText } from '../http/validate.js';
import { requireSession } from '../http/session.js';
import { membership, serverById, voiceChannelServer } from '../store/communities.js';
import {
  createEvent,
  deleteEvent,
  eventById,
  eventsOfServer,
  setRsvp,
  upcomingEventsOf,
  wireEvents,
  type EventRow,
} from '../store/events.js';
import { isManager } from '../store/moderation.js';
import type { UserRow } from '../store/users.js';
import { memberServer } from './communities.js';
import { refuseBystander } from './members.js';

export const eventTexts = {
  notFound: 'Встреча не найдена',
  title: 'Название встречи — от 1 до 100 символов',
  description: 'Описание встречи — не больше 1000 символов',
  startAt: 'Укажите корректное время начала',
  over: 'Эта встреча уже закончилась бы — выберите другое время',
  tooFar: 'Встречу можно запланировать не больше чем на год вперёд',
  duration: 'Длительность — от 5 минут до 24 часов',
  room: 'Голосовая комната не найдена в этом сообществе',
  status: 'Ответ должен быть «going» или «declined»',
  deleteRights: 'Удалить встречу может только её организатор или администратор сообщества',
} as const;

const TITLE_MAX = 100;
const DESCRIPTION_MAX = 1000;
const DURATION_MIN = 5;
const DURATION_MAX = 24 * 60;
const AHEAD_MAX_MS = 366 * 24 * 3600 * 1000;
const UPCOMING_MAX = 20;

export function eventRoutes(app: FastifyInstance, { db }: ServiceContext): void {
  /** An event of a community the caller is in; to anyone else it does not exist. */
  const visibleEvent = (id: string, user: UserRow): { event: EventRow; isManagerHere: boolean } => {
    const event = eventById(db, id);
    const server = event && serverById(db, event.server_id);
    const member = server && membership(db, server.id, user.id);
    if (!event || !server || !member) throw notFound(eventTexts.notFound);
    return { event, isManagerHere: isManager(server, user, member.role) };
  };

  app.get<{ Params: { serverId: string } }>('/servers/:serverId/events', async (req) => {
    const { user } = requireSession(db, req);
    const { server } = memberServer(db, req.params.serverId, user);
    const now = Date.now();
    return { events: wireEvents(db, eventsOfServer(db, server.id, now), user.id, now) };
  });

  app.get('/events/upcoming', async (req) => {
    const { user } = requireSession(db, req);
    const now = Date.now();
    return { events: wireEvents(db, upcomingEventsOf(db, user.id, now, UPCOMING_MAX), user.id, now) };
  });

  app.post<{ Params: { serverId: string } }>('/servers/:serverId/events', async (req) => {
    const { user } = requireSession(db, req);
    const { server } = memberServer(db, req.params.serverId, user);
    refuseBystander(db, server.id, user.id);
    const body = objectBody(req.body);
    const title = requiredText(body, 'title', eventTexts.title).trim();
    if (title.length === 0 || title.length > TITLE_MAX) throw badRequest(eventTexts.title);
    const description = (optionalText(body, 'description', eventTexts.description) ?? '').trim();
    if (description.length > DESCRIPTION_MAX) throw badRequest(eventTexts.description);
    const startMs = Date.parse(requiredText(body, 'startAt', eventTexts.startAt));
    if (!Number.isFinite(startMs)) throw badRequest(eventTexts.startAt);
    const durationMin = body.durationMin;
    if (typeof durationMin !== 'number' || !Number.isInteger(durationMin) || durationMin < DURATION_MIN || durationMin > DURATION_MAX) {
      throw badRequest(eventTexts.duration);
    }
    const now = Date.now();
    if (startMs + durationMin * 60_000 <= now) throw badRequest(eventTexts.over);
    if (startMs - now > AHEAD_MAX_MS) throw badRequest(eventTexts.tooFar);
    const channelId = body.channelId ?? null;
    if (channelId !== null && (typeof channelId !== 'string' || voiceChannelServer(db, channelId) !== server.id)) {
      throw badRequest(eventTexts.room);
    }
    const id = createEvent(db, { serverId: server.id, organizerId: user.id, title, description, startMs, durationMin, channelId });
    return { id };
  });

  app.post<{ Params: { eventId: string } }>('/events/:eventId/rsvp', async (req) => {
    const { user } = requireSession(db, req);
    const { event } = visibleEvent(req.params.eventId, user);
    refuseBystander(db, event.server_id, user.id);
    const status = objectBody(req.body).status;
    if (status !== 'going' && status !== 'declined') throw badRequest(eventTexts.status);
    setRsvp(db, event.id, user.id, status);
    return {};
  });

  app.delete<{ Params: { eventId: string } }>('/events/:eventId', async (req) => {
    const { user } = requireSession(db, req);
    const { event, isManagerHere } = visibleEvent(req.params.eventId, user);
    if (event.organizer_id !== user.id && !isManagerHere) throw forbidden(eventTexts.deleteRights);
    deleteEvent(db, event.id);
    return {};
  });
}
