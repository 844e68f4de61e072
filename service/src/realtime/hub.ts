import type { Server } from 'socket.io';
import type { Db } from '../db/open.js';
import { sessionIsLive } from '../auth/sessions.js';

export const userRoom = (userId: string): string => `user:${userId}`;

/** How request handlers reach connected clients. */
export interface Hub {
  toUser(userId: string, event: string, payload: unknown): void;
  toUsers(userIds: Iterable<string>, event: string, payload: unknown): void;
  toAll(event: string, payload: unknown): void;
  /** Disconnects (service-side) every socket whose session was revoked or whose user is banned or gone. */
  dropStaleSockets(): void;
  /**
   * Someone may have lost a session, an account or a room (a sign-out, a ban, a kick, a removal, a block):
   * drops the stale sockets and runs the listeners (the media server evicts whoever may no longer be in a room).
   */
  accessChanged(): void;
  onAccessChanged(listener: () => void): void;
  /** Disconnects every socket of one user, e.g. after the account is deleted. */
  disconnectUser(userId: string): void;
  /**
   * Sends every connected user their online list again (after a status change, an arrival, a departure or a
   * change of who may see whom). Calls within one interval share one round, sent at the end of it, so no
   * burst of changes fans out N lists to N.
   */
  broadcastPresence(): void;
  /** Forgets a pending presence list (the service is stopping). */
  dispose(): void;
  /** Users with a visible window, users connected, and open sockets. */
  onlineFigures(): { foreground: number; connected: number; sockets: number };
}

export function createHub(
  io: Server,
  db: Db,
  presenceList: (viewerId: string) => unknown[],
  presenceIntervalMs: number,
): Hub {
  let lastPresenceAt = -Infinity;
  let pending: ReturnType<typeof setTimeout> | null = null;
  const accessListeners: Array<() => void> = [];
  const sendPresence = () => {
    pending = null;
    lastPresenceAt = Date.now();
    // Each user has a list of their own; the devices of one user share it.
    const lists = new Map<string, unknown[]>();
    for (const socket of io.sockets.sockets.values()) {
      const userId = socket.data.userId as string | undefined;
      if (!userId) continue;
      let list = lists.get(userId);
      if (!list) {
        list = presenceList(userId);
        lists.set(userId, list);
      }
      socket.emit('presence', list);
    }
  };
  const hub: Hub = {
    toUser(userId, event, payload) {
      io.to(userRoom(userId)).emit(event, payload);
    },
    toUsers(userIds, event, payload) {
      const rooms = [...new Set(userIds)].map(userRoom);
      if (rooms.length > 0) io.to(rooms).emit(event, payload);
    },
    toAll(event, payload) {
      io.emit(event, payload);
    },
    dropStaleSockets() {
      for (const socket of io.sockets.sockets.values()) {
        const sessionId = socket.data.sessionId as string | undefined;
        if (!sessionId || !sessionIsLive(db, sessionId)) socket.disconnect(true);
      }
    },
    accessChanged() {
      hub.dropStaleSockets();
      for (const listener of accessListeners) listener();
    },
    onAccessChanged(listener) {
      accessListeners.push(listener);
    },
    disconnectUser(userId) {
      io.in(userRoom(userId)).disconnectSockets(true);
    },
    broadcastPresence() {
      if (pending) return;
      const wait = lastPresenceAt + presenceIntervalMs - Date.now();
      if (wait <= 0) sendPresence();
      else pending = setTimeout(sendPresence, wait);
    },
    dispose() {
      if (pending) clearTimeout(pending);
      pending = null;
    },
    onlineFigures() {
      const connected = new Set<string>();
      const foreground = new Set<string>();
      for (const socket of io.sockets.sockets.values()) {
        const userId = socket.data.userId as string;
        connected.add(userId);
        if (socket.data.foreground === true) foreground.add(userId);
      }
      return { foreground: foreground.size, connected: connected.size, sockets: io.sockets.sockets.size };
    },
  };
  return hub;
}
