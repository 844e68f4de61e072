import type { Db } from '../db/open.js';
import type { Hub } from '../realtime/hub.js';
import type { Uploads } from '../store/files.js';
import type { AccountPasswordChecks } from '../auth/passwords.js';
import type { Pusher } from '../push/pusher.js';

/** What every route module needs from the running service. */
export interface ServiceContext {
  db: Db;
  hub: Hub;
  dataDir: string;
  uploadsDir: string;
  maxUploadBytes: number;
  /** Bytes one user's uploads may take together. */
  uploadQuotaBytes: number;
  /** Bytes the uploads of all guest accounts may take together. */
  guestUploadTotalBytes: number;
  uploads: Uploads;
  passwordChecks: AccountPasswordChecks;
  /** Push notifications to the mobile shell's devices of users who are not connected. */
  pusher: Pusher;
  /** The origin clients reach the service at, when it differs from what a request shows (a TLS front). */
  publicOrigin?: string;
}
