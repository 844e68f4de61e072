import type { Db } from '../db/open.js';
import { newId, nowIso } from '../util/ids.js';

export interface AnnouncementRow {
  seq: number;
  id: string;
  title: string;
  body: string;
  created_by: string;
  created_at: string;
}

export const ANNOUNCEMENT_TITLE_MAX = 100;
export const ANNOUNCEMENT_BODY_MAX = 2000;

export function wireAnnouncement(row: AnnouncementRow): Record<string, string> {
  return { id: row.id, title: row.title, body: row.body, createdAt: row.created_at, createdBy: row.created_by };
}

export function createAnnouncement(db: Db, title: string, body: string, createdBy: string): AnnouncementRow {
  const id = newId();
  db.prepare('INSERT INTO announcements (id, title, body, created_by, created_at) VALUES (?, ?, ?, ?, ?)').run(
    id,
    title,
    body,
    createdBy,
    nowIso(),
  );
  return db.prepare('SELECT * FROM announcements WHERE id = ?').get(id) as AnnouncementRow;
}
