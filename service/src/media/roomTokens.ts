import { newSecret } from '../util/ids.js';

/** Who a room token admits, and where. */
export interface RoomGrant {
  userId: string;
  room: string;
  /** The sign-in session that asked for it: a token dies with its session. */
  sessionId: string;
}

// Long enough to open a socket and authenticate on a slow machine; a reconnect asks for a new one anyway.
export const ROOM_TOKEN_LIFETIME_MS = 60_000;

/**
 * Short-lived room admission tokens, kept in memory: each is bound to one user and one room and is spent
 * by the first admission, so a token that leaks from a log or a closed tab opens nothing later.
 */
export class RoomTokens {
  private readonly grants = new Map<string, RoomGrant & { expiresAt: number }>();

  constructor(
    private readonly lifetimeMs = ROOM_TOKEN_LIFETIME_MS,
    private readonly now: () => number = Date.now,
  ) {}

  issue(grant: RoomGrant): string {
    this.sweep();
    const token = newSecret();
    this.grants.set(token, { ...grant, expiresAt: this.now() + this.lifetimeMs });
    return token;
  }

  /** The grant of a live token, which is used up by this call; undefined for an unknown or expired one. */
  redeem(token: string): RoomGrant | undefined {
    const grant = this.grants.get(token);
    if (!grant) return undefined;
    this.grants.delete(token);
    if (grant.expiresAt <= this.now()) return undefined;
    return { userId: grant.userId, room: grant.room, sessionId: grant.sessionId };
  }

  private sweep(): void {
    const now = this.now();
    for (const [token, grant] of this.grants) if (grant.expiresAt <= now) this.grants.delete(token);
  }
}
