import type { FastifyInstance, FastifyRequest } from 'fastify';
import { readdirSync, statSync, statfsSync } from 'node:fs';
import { cpus, freemem, loadavg, totalmem, uptime } from 'node:os';
import { join } from 'node:path';
import type { ServiceContext } from '../http/context.js';
import { badRequest, forbidden, notFound } from '../http/errors.js';
import { objectBody } from '../http/validate.js';
import { requireSession } from '../http/session.js';
import { deleteAccount } from '../store/accounts.js';
import { activeBan, presentUser, userById, type UserRow } from '../store/users.js';
import { newId, nowIso } from '../util/ids.js';

const texts = {
  rights: 'Недостаточно прав',
  noUser: 'Пользователь не найден',
  adminTarget: 'Нельзя применить к администратору',
  reason: 'Причина — не длиннее 200 символов',
  days: 'Срок бана — целое число дней или без срока',
  noReport: 'Жалоба не найдена',
} as const;

const DAY = 86400000;

function sizeOfFolder(dir: string): { bytes: number; files: number } | null {
  try {
    let bytes = 0;
    let files = 0;
    for (const name of readdirSync(dir)) {
      const st = statSync(join(dir, name));
      if (st.isFile()) {
        bytes += st.size;
        files++;
      }
    }
    return { bytes, files };
  } catch {
    return null;
  }
}

function fileSize(path: string): number {
  try {
    return statSync(path).size;
  } catch {
    return 0;
  }
}

/** Busy and total processor time of the machine so far, summed over its cores. */
function processorTimes(): { busy: number; total: number } {
  let busy = 0;
  let total = 0;
  for (const { times } of cpus()) {
    const all = times.user + times.nice + times.sys + times.irq + times.idle;
    total += all;
    busy += all - times.idle;
  }
  return { busy, total };
}

export function adminRoutes(app: FastifyInstance, { db, hub, uploads, uploadsDir, dataDir }: ServiceContext): void {
  const requireAdmin = (req: FastifyRequest): UserRow => {
    const { user } = requireSession(db, req);
    if (user.is_admin !== 1) throw forbidden(texts.rights);
    return user;
  };
  const adminName = (u: UserRow) => u.display_name || u.username;
  const logAction = (admin: UserRow, action: string, target: UserRow | { username: string; display_name: string | null }, details?: string) => {
    db.prepare(
      'INSERT INTO admin_actions (id, action, admin_name, target_name, details, created_at) VALUES (?, ?, ?, ?, ?, ?)',
    ).run(newId(), action, adminName(admin), target.display_name || target.username, details ?? null, nowIso());
  };
  /** Another user who is not an administrator: the console's actions apply only to such. */
  const targetOf = (userId: string): UserRow => {
    const target = userById(db, userId);
    if (!target) throw notFound(texts.noUser);
    if (target.is_admin === 1) throw forbidden(texts.adminTarget);
    return target;
  };

  app.get('/admin/users', async (req) => {
    requireAdmin(req);
    const rows = db.prepare('SELECT * FROM users ORDER BY created_at DESC').all() as UserRow[];
    const counts = new Map(
      (
        db
          .prepare(
            `SELECT sender_id AS id, COUNT(*) AS n FROM (SELECT sender_id FROM dm_messages UNION ALL SELECT sender_id FROM group_messages)
             GROUP BY sender_id`,
          )
          .all() as { id: string; n: number }[]
      ).map((r) => [r.id, r.n]),
    );
    const owned = new Map(
      (db.prepare('SELECT owner_id AS id, COUNT(*) AS n FROM servers GROUP BY owner_id').all() as { id: string; n: number }[]).map(
        (r) => [r.id, r.n],
      ),
    );
    return {
      users: rows.map((r) => ({
        ...presentUser(r),
        bannedAt: r.banned_at,
        bannedUntil: r.banned_until,
        bannedReason: r.banned_reason,
        _count: { messages: counts.get(r.id) ?? 0, ownedServers: owned.get(r.id) ?? 0 },
      })),
    };
  });

  app.post<{ Params: { userId: string } }>('/admin/users/:userId/ban', async (req) => {
    const admin = requireAdmin(req);
    const target = targetOf(req.params.userId);
    const body = objectBody(req.body);
    const reason = body.reason === undefined || body.reason === null ? '' : body.reason;
    if (typeof reason !== 'string' || reason.length > 200) throw badRequest(texts.reason);
    const days = body.days ?? null;
    if (days !== null && (typeof days !== 'number' || !Number.isInteger(days) || days < 1 || days > 36500)) {
      throw badRequest(texts.days);
    }
    const bannedUntil = days === null ? null : new Date(Date.now() + days * DAY).toISOString();
    db.prepare('UPDATE users SET banned_at = ?, banned_until = ?, banned_reason = ? WHERE id = ?').run(
      nowIso(),
      bannedUntil,
      reason.trim() || null,
      target.id,
    );
    logAction(admin, 'ban', target, reason.trim() || undefined);
    hub.accessChanged();
    return { bannedUntil };
  });

  app.post<{ Params: { userId: string } }>('/admin/users/:userId/unban', async (req) => {
    const admin = requireAdmin(req);
    const target = targetOf(req.params.userId);
    db.prepare('UPDATE users SET banned_at = NULL, banned_until = NULL, banned_reason = NULL WHERE id = ?').run(target.id);
    logAction(admin, 'unban', target);
    return {};
  });

  app.delete<{ Params: { userId: string } }>('/admin/users/:userId', async (req) => {
    const admin = requireAdmin(req);
    const target = targetOf(req.params.userId);
    deleteAccount(db, hub, uploads, target.id);
    logAction(admin, 'delete_user', target);
    return {};
  });

  app.get<{ Querystring: { all?: unknown } }>('/admin/reports', async (req) => {
    requireAdmin(req);
    const all = req.query.all === '1';
    const rows = db
      .prepare(
        `SELECT r.*, u.username AS reporter_name, t.username AS target_username FROM reports r
         LEFT JOIN users u ON u.id = r.reporter_id
         LEFT JOIN users t ON r.target_type = 'user' AND t.id = r.target_id
         WHERE ? OR r.resolved_at IS NULL ORDER BY r.created_at DESC`,
      )
      .all(all ? 1 : 0) as {
      id: string;
      target_type: string;
      target_id: string;
      reason: string;
      created_at: string;
      resolved_at: string | null;
      reporter_name: string | null;
      target_username: string | null;
    }[];
    return {
      reports: rows.map((r) => ({
        id: r.id,
        targetType: r.target_type,
        targetId: r.target_id,
        ...(r.target_username ? { targetUser: { username: r.target_username } } : {}),
        reason: r.reason,
        reporter: { username: r.reporter_name ?? 'deleted' },
        createdAt: r.created_at,
        resolvedAt: r.resolved_at,
      })),
    };
  });

  app.post<{ Params: { reportId: string } }>('/admin/reports/:reportId/resolve', async (req) => {
    const admin = requireAdmin(req);
    const report = db.prepare('SELECT * FROM reports WHERE id = ?').get(req.params.reportId) as
      | { id: string; target_type: string; target_id: string }
      | undefined;
    if (!report) throw notFound(texts.noReport);
    db.prepare('UPDATE reports SET resolved_at = COALESCE(resolved_at, ?) WHERE id = ?').run(nowIso(), report.id);
    const target = report.target_type === 'user' ? userById(db, report.target_id) : undefined;
    logAction(admin, 'resolve_report', target ?? { username: `${report.target_type}:${report.target_id}`, display_name: null });
    return {};
  });

  app.get('/admin/audit', async (req) => {
    requireAdmin(req);
    const rows = db.prepare('SELECT * FROM admin_actions ORDER BY seq DESC LIMIT 200').all() as {
      id: string;
      action: string;
      admin_name: string;
      target_name: string;
      details: string | null;
      created_at: string;
    }[];
    return {
      actions: rows.map((r) => ({
        id: r.id,
        action: r.action,
        targetName: r.target_name,
        ...(r.details ? { details: r.details } : {}),
        adminName: r.admin_name,
        createdAt: r.created_at,
      })),
    };
  });

  app.get('/admin/stats', async (req) => {
    requireAdmin(req);
    const now = Date.now();
    const since = (days: number) => new Date(now - days * DAY).toISOString();
    const count = (sql: string, ...args: unknown[]) => (db.prepare(sql).get(...args) as { n: number }).n;
    const users = db.prepare('SELECT * FROM users').all() as UserRow[];
    const messages = count('SELECT (SELECT COUNT(*) FROM dm_messages) + (SELECT COUNT(*) FROM group_messages) AS n');
    const signups: { date: string; count: number }[] = [];
    for (let i = 13; i >= 0; i--) {
      const date = new Date(now - i * DAY).toISOString().slice(0, 10);
      signups.push({ date, count: users.filter((u) => u.created_at.slice(0, 10) === date).length });
    }
    const topUsers = db
      .prepare(
        `SELECT u.id, u.display_name, u.username, COUNT(*) AS n FROM
           (SELECT sender_id FROM dm_messages UNION ALL SELECT sender_id FROM group_messages) m
         JOIN users u ON u.id = m.sender_id GROUP BY u.id ORDER BY n DESC LIMIT 5`,
      )
      .all() as { id: string; display_name: string | null; username: string; n: number }[];
    const topServers = db
      .prepare(
        `SELECT s.id, s.name, COUNT(m.user_id) AS members FROM servers s LEFT JOIN server_members m ON m.server_id = s.id
         GROUP BY s.id ORDER BY members DESC, s.created_at LIMIT 5`,
      )
      .all() as { id: string; name: string; members: number }[];
    return {
      totals: {
        users: users.length,
        messages,
        servers: count('SELECT COUNT(*) AS n FROM servers'),
        channels: count('SELECT COUNT(*) AS n FROM channels'),
        dms: count(
          `SELECT COUNT(*) AS n FROM (SELECT DISTINCT MIN(sender_id, recipient_id), MAX(sender_id, recipient_id) FROM dm_messages)`,
        ),
        discussions: count('SELECT COUNT(*) AS n FROM discussions'),
        posts: count('SELECT COUNT(*) AS n FROM discussion_posts'),
      },
      usersNew7: users.filter((u) => u.created_at >= since(7)).length,
      usersNew30: users.filter((u) => u.created_at >= since(30)).length,
      activeDay: users.filter((u) => u.last_seen_at && u.last_seen_at >= since(1)).length,
      activeWeek: users.filter((u) => u.last_seen_at && u.last_seen_at >= since(7)).length,
      messages7: count(
        'SELECT (SELECT COUNT(*) FROM dm_messages WHERE created_at >= ?) + (SELECT COUNT(*) FROM group_messages WHERE created_at >= ?) AS n',
        since(7),
        since(7),
      ),
      bannedActive: users.filter((u) => activeBan(u, now)).length,
      reportsOpen: count('SELECT COUNT(*) AS n FROM reports WHERE resolved_at IS NULL'),
      signups,
      topServers,
      topUsers: topUsers.map((u) => ({ id: u.id, displayName: u.display_name, username: u.username, messages: u.n })),
    };
  });

  // The processor's use is measured between two asks (the first against the service's start), not guessed from load.
  let lastTimes = processorTimes();
  app.get('/admin/system', async (req) => {
    requireAdmin(req);
    const times = processorTimes();
    const spent = times.total - lastTimes.total;
    const percent = spent > 0 ? Math.min(100, Math.max(0, ((times.busy - lastTimes.busy) / spent) * 100)) : 0;
    lastTimes = times;
    const [load1, load5, load15] = loadavg() as [number, number, number];
    const cores = cpus().length || 1;
    let disk: { used: number; total: number; free: number } | undefined;
    try {
      const fs = statfsSync(dataDir);
      const total = fs.blocks * fs.bsize;
      const free = fs.bavail * fs.bsize;
      disk = { used: total - fs.bfree * fs.bsize, total, free };
    } catch {
      disk = undefined;
    }
    const uploads = sizeOfFolder(uploadsDir);
    const dbFile = join(dataDir, 'solmarek.sqlite');
    const mem = process.memoryUsage();
    return {
      cpu: { percent, load1, load5, load15, cores },
      memory: { used: totalmem() - freemem(), total: totalmem(), available: freemem() },
      ...(disk ? { disk } : {}),
      online: hub.onlineFigures(),
      process: { uptimeSec: Math.round(process.uptime()), rss: mem.rss, heapUsed: mem.heapUsed, node: process.version },
      host: { uptimeSec: Math.round(uptime()) },
      storage: {
        dbBytes: fileSize(dbFile) + fileSize(`${dbFile}-wal`),
        uploadsBytes: uploads?.bytes ?? null,
        uploadsFiles: uploads?.files ?? null,
      },
    };
  });
}
