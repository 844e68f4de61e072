import { OneTimeTokens } from '../util/oneTimeTokens.js';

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
 * Room admission tokens: each is bound to one user and one room and is spent by the first admission.
 */
export class RoomTokens extends OneTimeTokens<RoomGrant> {
  constructor(lifetimeMs = ROOM_TOKEN_LIFETIME_MS, now: () => number = Date.now) {
    super(lifetimeMs, now);
  }
}
