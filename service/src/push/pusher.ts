import type { Db } from '../db/open.js';
import { userById } from '../store/users.js';
import { pushWanted, type PushKind } from './pushPolicy.js';

export const PUSH_PLATFORM = 'android-actions-v1';

/** One notification handed to the push provider for one device. */
export interface PushDelivery {
  token: string;
  userId: string;
  kind: PushKind;
  title: string;
  body: string;
  data: Record<string, string>;
}

/**
 * Where deliveries go. The development service reaches no push provider, so by default they are dropped
 * here; tests and a deployment with a provider pass their own sink.
 */
export type PushSink = (delivery: PushDelivery) => void;

export interface PushMessage {
  kind: PushKind;
  title: string;
  body: string;
  data: Record<string, string>;
}

/** Registered devices and the decision of who is pushed what. */
export class Pusher {
  private readonly db: Db;
  private readonly sink: PushSink;
  private readonly isOnline: (userId: string) => boolean;

  constructor(db: Db, sink: PushSink, isOnline: (userId: string) => boolean) {
    this.db = db;
    this.sink = sink;
    this.isOnline = isOnline;
  }

  /** A device token belongs to the last account that registered it. */
  register(userId: string, token: string): void {
    this.db
      .prepare(
        `INSERT INTO push_devices (token, user_id, platform, created_at) VALUES (?, ?, ?, ?)
         ON CONFLICT(token) DO UPDATE SET user_id = excluded.user_id, created_at = excluded.created_at`,
      )
      .run(token, userId, PUSH_PLATFORM, new Date().toISOString());
  }

  unregister(userId: string, token: string): void {
    this.db.prepare('DELETE FROM push_devices WHERE token = ? AND user_id = ?').run(token, userId);
  }

  /**
   * Pushes to every device of the user unless they are connected (the open client tells them itself) or
   * their preferences refuse this kind.
   */
  notify(userId: string, message: PushMessage): void {
    if (this.isOnline(userId)) return;
    const user = userById(this.db, userId);
    if (!user || !pushWanted(user, message.kind)) return;
    const tokens = this.db.prepare('SELECT token FROM push_devices WHERE user_id = ?').all(userId) as { token: string }[];
    for (const { token } of tokens) {
      try {
        this.sink({ token, userId, ...message });
      } catch {
        // A provider failure loses one notification; the message itself is stored and delivered on return.
      }
    }
  }
}
