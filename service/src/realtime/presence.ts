import type { Db } from '../db/open.js';
import { nowIso } from '../util/ids.js';
import { presenceAudience } from '../store/people.js';

/** Who is connected right now, counted per socket so a second device does not flicker presence. */
export class Presence {
  private readonly sockets = new Map<string, number>();

  constructor(private readonly db: Db) {}

  /** Answers true when this is the user's first socket. */
  connected(userId: string): boolean {
    const n = this.sockets.get(userId) ?? 0;
    this.sockets.set(userId, n + 1);
    return n === 0;
  }

  /** Answers the last-seen time when the user's last socket went away, else null. */
  disconnected(userId: string): string | null {
    const n = (this.sockets.get(userId) ?? 1) - 1;
    if (n > 0) {
      this.sockets.set(userId, n);
      return null;
    }
    this.sockets.delete(userId);
    const at = nowIso();
    this.db.prepare('UPDATE users SET last_seen_at = ? WHERE id = ?').run(at, userId);
    return at;
  }

  isOnline(userId: string): boolean {
    return this.sockets.has(userId);
  }

  /**
   * The online list as the `presence` event carries it to one viewer: the viewer and, of the others, only
   * those whose presence the viewer may learn.
   */
  listFor(viewerId: string): { id: string; statusText: string | null }[] {
    const audience = presenceAudience(this.db, viewerId);
    const ids = [...this.sockets.keys()].filter((id) => id === viewerId || audience.has(id));
    if (ids.length === 0) return [];
    const rows = this.db
      .prepare('SELECT id, status_text FROM users WHERE id IN (SELECT value FROM json_each(?))')
      .all(JSON.stringify(ids)) as { id: string; status_text: string | null }[];
    return rows.map((r) => ({ id: r.id, statusText: r.status_text }));
  }
}
