import type { Db } from '../db/open.js';
import type { Hub } from './hub.js';
import { nowIso } from '../util/ids.js';
import { wireAnnouncement, type AnnouncementRow } from '../store/announcements.js';

export type AdminEventKind = 'sessions' | 'announcement';

/** Written by the admin command line (another process) for a running server to act on. */
export function recordAdminEvent(db: Db, kind: AdminEventKind, ref = ''): void {
  db.prepare('INSERT INTO admin_events (kind, ref, created_at) VALUES (?, ?, ?)').run(kind, ref, nowIso());
}

/**
 * Polls the database for admin events newer than the last one seen, so a ban or a token revocation made
 * from the command line drops live sockets at once, and an announcement reaches everyone connected.
 * Only the local database is involved: no listening port, nothing a network peer could reach.
 */
export function watchAdminEvents(db: Db, hub: Hub, intervalMs: number): () => void {
  let last = (db.prepare('SELECT COALESCE(MAX(seq), 0) AS s FROM admin_events').get() as { s: number }).s;
  const newer = db.prepare('SELECT seq, kind, ref FROM admin_events WHERE seq > ? ORDER BY seq');
  const timer = setInterval(() => {
    let rows: { seq: number; kind: string; ref: string }[];
    try {
      rows = newer.all(last) as typeof rows;
    } catch {
      return; // the database may be closing; the next tick tries again
    }
    let dropSockets = false;
    for (const row of rows) {
      last = row.seq;
      if (row.kind === 'sessions') dropSockets = true;
      if (row.kind === 'announcement') {
        const a = db.prepare('SELECT * FROM announcements WHERE id = ?').get(row.ref) as AnnouncementRow | undefined;
        if (a) hub.toAll('announcement_new', wireAnnouncement(a));
      }
    }
    if (dropSockets) hub.accessChanged();
  }, intervalMs);
  timer.unref();
  return () => clearInterval(timer);
}
