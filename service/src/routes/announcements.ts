import type { FastifyInstance } from 'fastify';
import type { ServiceContext } from '../http/context.js';
import { badRequest, forbidden, notFound } from '../http/errors.js';
import { objectBody, requiredText } from '../http/validate.js';
import { requireSession } from '../http/session.js';
import {
  ANNOUNCEMENT_BODY_MAX,
  ANNOUNCEMENT_TITLE_MAX,
  createAnnouncement,
  wireAnnouncement,
  type AnnouncementRow,
} from '../store/announcements.js';
import { nowIso } from '../util/ids.js';

const LIST_MAX = 20;

export function announcementRoutes(app: FastifyInstance, { db, hub }: ServiceContext): void {
  app.get('/announcements', async (req) => {
    const { user } = requireSession(db, req);
    const rows = db.prepare('SELECT * FROM announcements ORDER BY seq DESC LIMIT ?').all(LIST_MAX) as AnnouncementRow[];
    return { announcements: rows.map(wireAnnouncement), seenAt: user.announcements_seen_at };
  });

  app.post('/announcements/seen', async (req) => {
    const { user } = requireSession(db, req);
    const seenAt = nowIso();
    db.prepare('UPDATE users SET announcements_seen_at = ? WHERE id = ?').run(seenAt, user.id);
    return { seenAt };
  });

  app.post('/admin/announcements', async (req) => {
    const { user } = requireSession(db, req);
    if (user.is_admin !== 1) throw forbidden('Недостаточно прав');
    const body = objectBody(req.body);
    const title = requiredText(body, 'title', 'Укажите заголовок').trim();
    const text = requiredText(body, 'body', 'Укажите текст объявления').trim();
    if (!title || title.length > ANNOUNCEMENT_TITLE_MAX) throw badRequest(`Заголовок — от 1 до ${ANNOUNCEMENT_TITLE_MAX} символов`);
    if (!text || text.length > ANNOUNCEMENT_BODY_MAX) throw badRequest(`Текст — от 1 до ${ANNOUNCEMENT_BODY_MAX} символов`);
    const row = createAnnouncement(db, title, text, user.display_name || user.username);
    const announcement = wireAnnouncement(row);
    hub.toAll('announcement_new', announcement);
    return { announcement };
  });

  app.delete<{ Params: { id: string } }>('/admin/announcements/:id', async (req) => {
    const { user } = requireSession(db, req);
    if (user.is_admin !== 1) throw forbidden('Недостаточно прав');
    const info = db.prepare('DELETE FROM announcements WHERE id = ?').run(req.params.id);
    if (info.changes === 0) throw notFound('Объявление не найдено');
    return {};
  });
}
