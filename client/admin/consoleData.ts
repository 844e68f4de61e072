import type { Catalogue } from '../core/api/catalogue';
import type { Announcement } from '../core/api/records';
import { messageOf } from '../core/transport/apiError';
import {
  readActions,
  readAnnouncements,
  readReports,
  readStats,
  readUsers,
  type ConsoleAction,
  type ConsoleReport,
  type ConsoleStats,
  type ConsoleUser,
} from './consoleRecords';

export interface ConsoleData {
  users: ConsoleUser[];
  reports: ConsoleReport[];
  actions: ConsoleAction[];
  stats: ConsoleStats;
  announcements: Announcement[];
}

export type ConsoleLoad = { ok: true; data: ConsoleData } | { ok: false; message: string };

export const LOAD_FAILED = 'Не удалось загрузить данные';

/** The five lists of the console, asked for together: all of them, or none with the first failure's text. */
export async function loadConsole(api: Catalogue, token: string): Promise<ConsoleLoad> {
  try {
    const [users, reports, actions, stats, announcements] = await Promise.all([
      api.adminListUsers(token),
      api.adminListReports(false, token),
      api.adminAuditLog(token),
      api.adminStats(token),
      api.listAnnouncements(token),
    ]);
    return {
      ok: true,
      data: {
        users: readUsers(users),
        reports: readReports(reports),
        actions: readActions(actions),
        stats: readStats(stats),
        announcements: readAnnouncements(announcements),
      },
    };
  } catch (e) {
    return { ok: false, message: messageOf(e, LOAD_FAILED) };
  }
}
