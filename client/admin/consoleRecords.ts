// The administration requests' answers, read defensively: a missing or odd field takes its empty value, so no
// answer of the service can break the console.
import type { Announcement } from '../core/api/records';

export interface ConsoleUser {
  id: string;
  username: string;
  displayName: string | null;
  avatarUrl: string | null;
  isAdmin: boolean;
  isGuest: boolean;
  lastSeenAt: string | null;
  bannedAt: string | null;
  bannedUntil: string | null;
  bannedReason: string | null;
  messages: number;
  ownedServers: number;
}

export interface ConsoleReport {
  id: string;
  targetType: string;
  targetId: string;
  targetUsername: string | null;
  reason: string;
  contentSnapshot: string | null;
  authorNameSnapshot: string | null;
  reporterUsername: string;
  createdAt: string;
}

export interface ConsoleAction {
  id: string;
  action: string;
  targetName: string;
  details: string | null;
  adminName: string;
  createdAt: string;
}

export interface ConsoleStats {
  totals: { users: number; messages: number; servers: number; channels: number; dms: number; discussions: number; posts: number };
  usersNew7: number;
  usersNew30: number;
  activeDay: number;
  activeWeek: number;
  messages7: number;
  bannedActive: number;
  reportsOpen: number;
  signups: { date: string; count: number }[];
  topServers: { id: string; name: string; members: number }[];
  topUsers: { id: string; displayName: string | null; username: string; messages: number }[];
}

export interface SystemFigures {
  cpu: { percent: number; load1: number; load5: number; load15: number; cores: number };
  memory: { used: number; total: number; available: number };
  disk: { used: number; total: number; free: number } | null;
  online: { foreground: number; connected: number; sockets: number };
  process: { uptimeSec: number; rss: number; heapUsed: number; node: string };
  host: { uptimeSec: number };
  storage: { dbBytes: number | null; uploadsBytes: number | null; uploadsFiles: number | null };
}

type Raw = Record<string, unknown>;

const obj = (v: unknown): Raw => (v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Raw) : {});
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const textOrNull = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const numOrNull = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

export function readUsers(answer: unknown): ConsoleUser[] {
  return list(obj(answer).users).map((item) => {
    const u = obj(item);
    const counts = obj(u._count);
    return {
      id: text(u.id),
      username: text(u.username),
      displayName: textOrNull(u.displayName),
      avatarUrl: textOrNull(u.avatarUrl),
      isAdmin: u.isAdmin === true,
      isGuest: u.isGuest === true,
      lastSeenAt: textOrNull(u.lastSeenAt),
      bannedAt: textOrNull(u.bannedAt),
      bannedUntil: textOrNull(u.bannedUntil),
      bannedReason: textOrNull(u.bannedReason),
      messages: num(counts.messages),
      ownedServers: num(counts.ownedServers),
    };
  });
}

export function readReports(answer: unknown): ConsoleReport[] {
  return list(obj(answer).reports).map((item) => {
    const r = obj(item);
    return {
      id: text(r.id),
      targetType: text(r.targetType),
      targetId: text(r.targetId),
      targetUsername: textOrNull(obj(r.targetUser).username),
      reason: text(r.reason),
      contentSnapshot: textOrNull(r.contentSnapshot),
      authorNameSnapshot: textOrNull(r.authorNameSnapshot),
      reporterUsername: text(obj(r.reporter).username),
      createdAt: text(r.createdAt),
    };
  });
}

export function readActions(answer: unknown): ConsoleAction[] {
  return list(obj(answer).actions).map((item) => {
    const a = obj(item);
    return {
      id: text(a.id),
      action: text(a.action),
      targetName: text(a.targetName),
      details: textOrNull(a.details),
      adminName: text(a.adminName),
      createdAt: text(a.createdAt),
    };
  });
}

export function readStats(answer: unknown): ConsoleStats {
  const s = obj(answer);
  const t = obj(s.totals);
  return {
    totals: {
      users: num(t.users),
      messages: num(t.messages),
      servers: num(t.servers),
      channels: num(t.channels),
      dms: num(t.dms),
      discussions: num(t.discussions),
      posts: num(t.posts),
    },
    usersNew7: num(s.usersNew7),
    usersNew30: num(s.usersNew30),
    activeDay: num(s.activeDay),
    activeWeek: num(s.activeWeek),
    messages7: num(s.messages7),
    bannedActive: num(s.bannedActive),
    reportsOpen: num(s.reportsOpen),
    signups: list(s.signups).map((d) => ({ date: text(obj(d).date), count: num(obj(d).count) })),
    topServers: list(s.topServers).map((x) => ({ id: text(obj(x).id), name: text(obj(x).name), members: num(obj(x).members) })),
    topUsers: list(s.topUsers).map((x) => ({
      id: text(obj(x).id),
      displayName: textOrNull(obj(x).displayName),
      username: text(obj(x).username),
      messages: num(obj(x).messages),
    })),
  };
}

export function readSystem(answer: unknown): SystemFigures {
  const s = obj(answer);
  const cpu = obj(s.cpu);
  const memory = obj(s.memory);
  const disk = s.disk === undefined || s.disk === null ? null : obj(s.disk);
  const online = obj(s.online);
  const proc = obj(s.process);
  const storage = obj(s.storage);
  return {
    cpu: { percent: num(cpu.percent), load1: num(cpu.load1), load5: num(cpu.load5), load15: num(cpu.load15), cores: num(cpu.cores) },
    memory: { used: num(memory.used), total: num(memory.total), available: num(memory.available) },
    disk: disk && { used: num(disk.used), total: num(disk.total), free: num(disk.free) },
    online: { foreground: num(online.foreground), connected: num(online.connected), sockets: num(online.sockets) },
    process: { uptimeSec: num(proc.uptimeSec), rss: num(proc.rss), heapUsed: num(proc.heapUsed), node: text(proc.node) },
    host: { uptimeSec: num(obj(s.host).uptimeSec) },
    storage: {
      dbBytes: numOrNull(storage.dbBytes),
      uploadsBytes: numOrNull(storage.uploadsBytes),
      uploadsFiles: numOrNull(storage.uploadsFiles),
    },
  };
}

export function readAnnouncements(answer: unknown): Announcement[] {
  return list(obj(answer).announcements).map((item) => {
    const a = obj(item);
    return { id: text(a.id), title: text(a.title), body: text(a.body), createdAt: text(a.createdAt), createdBy: text(a.createdBy) };
  });
}
