import type { Db } from '../db/open.js';
import { newId, nowIso } from '../util/ids.js';
import { publicUsers, type PublicUser } from './users.js';

export interface EventRow {
  id: string;
  server_id: string;
  organizer_id: string;
  title: string;
  description: string;
  start_at: string;
  end_ms: number;
  duration_min: number;
  channel_id: string | null;
  server_name?: string;
}

export type Rsvp = 'going' | 'declined';

export interface WireEvent {
  id: string;
  title: string;
  description: string;
  startAt: string;
  durationMin: number;
  channelId: string | null;
  going: number;
  myRsvp?: Rsvp;
  live: boolean;
  organizer: PublicUser | null;
  serverName?: string;
  serverId?: string;
}

export function createEvent(
  db: Db,
  e: { serverId: string; organizerId: string; title: string; description: string; startMs: number; durationMin: number; channelId: string | null },
): string {
  const id = newId();
  db.prepare(
    `INSERT INTO community_events (id, server_id, organizer_id, title, description, start_at, end_ms, duration_min, channel_id, created_at)
     VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
  ).run(
    id,
    e.serverId,
    e.organizerId,
    e.title,
    e.description,
    new Date(e.startMs).toISOString(),
    e.startMs + e.durationMin * 60_000,
    e.durationMin,
    e.channelId,
    nowIso(),
  );
  return id;
}

export function eventById(db: Db, id: string): EventRow | undefined {
  return db.prepare('SELECT * FROM community_events WHERE id = ?').get(id) as EventRow | undefined;
}

export function deleteEvent(db: Db, id: string): void {
  db.prepare('DELETE FROM community_events WHERE id = ?').run(id);
}

export function setRsvp(db: Db, eventId: string, userId: string, status: Rsvp): void {
  db.prepare(
    `INSERT INTO event_rsvps (event_id, user_id, status) VALUES (?, ?, ?)
     ON CONFLICT (event_id, user_id) DO UPDATE SET status = excluded.status`,
  ).run(eventId, userId, status);
}

/** Events of one community that have not ended yet, the soonest first. */
export function eventsOfServer(db: Db, serverId: string, now: number): EventRow[] {
  return db
    .prepare('SELECT * FROM community_events WHERE server_id = ? AND end_ms > ? ORDER BY start_at, seq')
    .all(serverId, now) as EventRow[];
}

/** Events not ended yet across every community the user is in, the soonest first. */
export function upcomingEventsOf(db: Db, userId: string, now: number, limit: number): EventRow[] {
  return db
    .prepare(
      `SELECT e.*, s.name AS server_name FROM community_events e
       JOIN server_members m ON m.server_id = e.server_id AND m.user_id = ?
       JOIN servers s ON s.id = e.server_id
       WHERE e.end_ms > ? ORDER BY e.start_at, e.seq LIMIT ?`,
    )
    .all(userId, now, limit) as EventRow[];
}

/**
 * The events as the viewer sees them. Only answers of people still in the community count, so one who
 * left takes their "going" with them. `live` is the service's to decide: from the start until start + duration.
 */
export function wireEvents(db: Db, rows: EventRow[], viewerId: string, now: number): WireEvent[] {
  if (rows.length === 0) return [];
  const ids = JSON.stringify(rows.map((r) => r.id));
  const counts = new Map<string, number>();
  for (const c of db
    .prepare(
      `SELECT r.event_id AS id, COUNT(*) AS n FROM event_rsvps r
       JOIN community_events e ON e.id = r.event_id
       JOIN server_members m ON m.server_id = e.server_id AND m.user_id = r.user_id
       WHERE r.status = 'going' AND r.event_id IN (SELECT value FROM json_each(?)) GROUP BY r.event_id`,
    )
    .all(ids) as { id: string; n: number }[]) {
    counts.set(c.id, c.n);
  }
  const mine = new Map<string, Rsvp>();
  for (const r of db
    .prepare('SELECT event_id AS id, status FROM event_rsvps WHERE user_id = ? AND event_id IN (SELECT value FROM json_each(?))')
    .all(viewerId, ids) as { id: string; status: Rsvp }[]) {
    mine.set(r.id, r.status);
  }
  const organizers = publicUsers(
    db,
    rows.map((r) => r.organizer_id),
  );
  return rows.map((r) => {
    const start = Date.parse(r.start_at);
    const wire: WireEvent = {
      id: r.id,
      title: r.title,
      description: r.description,
      startAt: r.start_at,
      durationMin: r.duration_min,
      channelId: r.channel_id,
      going: counts.get(r.id) ?? 0,
      live: start <= now && now < r.end_ms,
      organizer: organizers.get(r.organizer_id) ?? null,
    };
    const answer = mine.get(r.id);
    if (answer) wire.myRsvp = answer;
    if (r.server_name !== undefined) {
      wire.serverName = r.server_name;
      wire.serverId = r.server_id;
    }
    return wire;
  });
}
