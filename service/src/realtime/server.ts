import type { Server } from 'socket.io';
import type { Db } from '../db/open.js';
import type { Hub } from './hub.js';
import { userRoom } from './hub.js';
import type { Presence } from './presence.js';
import type { Uploads } from '../store/files.js';
import type { Pusher } from '../push/pusher.js';
import { handle } from './handler.js';
import { findSession } from '../auth/sessions.js';
import { activeBan, banText } from '../store/users.js';
import { badRequest, HttpError } from '../http/errors.js';
import { isPlainObject } from '../http/validate.js';
import { dmEvents } from './dm-events.js';
import { groupEvents } from './group-events.js';
import { UNAUTHORIZED_TEXT } from '../http/session.js';
import { presenceAudience } from '../store/people.js';
import { WindowLimit } from '../util/windowLimit.js';
import { DEFAULT_WRITE_PACE, WritePace, type WritePaceSettings } from './writePace.js';
import type { CallService } from '../calls/callService.js';

export const STATUS_MAX = 80;
// A status line is typed by a person: a few changes in a row are fine, a stream of them is refused.
const STATUS_CHANGES = 5;
const STATUS_WINDOW_MS = 10000;
const writesTooFast = 'Слишком много действий подряд — подождите немного';
// Everything that stores something or reaches another user; reading and presence are not paced.
const WRITE_EVENTS = new Set([
  'dm_send',
  'dm_edit',
  'dm_delete',
  'dm_reaction_toggle',
  'dm_typing',
  'group_dm_send',
  'group_dm_edit',
  'group_dm_delete',
  'group_dm_reaction_toggle',
  'group_dm_pin_toggle',
]);
const statusTooOften = 'Статус меняется слишком часто — попробуйте через несколько секунд';

/**
 * The realtime channel: a handshake is accepted only with a live session token in `auth.token`; each
 * socket joins its user's room so that every device of the user receives what concerns them.
 */
export function attachRealtime(
  io: Server,
  db: Db,
  hub: Hub,
  presence: Presence,
  uploads: Uploads,
  pusher: Pusher,
  writePace: WritePaceSettings = DEFAULT_WRITE_PACE,
  calls?: CallService,
): void {
  const statusChanges = new WindowLimit(STATUS_CHANGES, STATUS_WINDOW_MS);
  const writes = new WritePace(writePace);

  io.use((socket, next) => {
    const auth: unknown = socket.handshake.auth;
    const token = isPlainObject(auth) && typeof auth.token === 'string' ? auth.token : undefined;
    const session = token ? findSession(db, token) : undefined;
    if (!session) return next(new Error(UNAUTHORIZED_TEXT));
    if (activeBan(session.user)) {
      const err = new Error(banText(session.user)) as Error & { data?: unknown };
      err.data = { code: 'banned' };
      return next(err);
    }
    socket.data.userId = session.user.id;
    socket.data.sessionId = session.sessionId;
    next();
  });

  io.on('connection', (socket) => {
    const userId = socket.data.userId as string;
    void socket.join(userRoom(userId));
    socket.use((packet, next) => {
      if (!WRITE_EVENTS.has(packet[0])) return next();
      const wait = writes.delay(userId);
      if (wait === undefined) {
        const ack = packet[packet.length - 1];
        if (typeof ack === 'function') ack({ ok: false, error: writesTooFast });
        return;
      }
      if (wait === 0) next();
      else setTimeout(next, wait);
    });
    // The newcomer gets the list at once; the others only when the list changed, and throttled.
    if (presence.connected(userId)) hub.broadcastPresence();
    socket.emit('presence', presence.listFor(userId));

    handle(socket, 'app_state', (payload) => {
      if (!isPlainObject(payload) || typeof payload.foreground !== 'boolean') throw badRequest('Некорректные данные');
      socket.data.foreground = payload.foreground;
    });

    handle(socket, 'set_status', (payload) => {
      if (!isPlainObject(payload) || typeof payload.text !== 'string') throw badRequest('Некорректные данные');
      const text = payload.text.trim();
      if (text.length > STATUS_MAX) throw badRequest(`Статус — не длиннее ${STATUS_MAX} символов`);
      if (!statusChanges.allow(userId)) throw new HttpError(429, statusTooOften);
      db.prepare('UPDATE users SET status_text = ? WHERE id = ?').run(text === '' ? null : text, userId);
      hub.broadcastPresence();
      return { ok: true };
    });

    dmEvents(socket, db, hub, userId, uploads, pusher);
    groupEvents(socket, db, hub, userId, uploads);
    calls?.attach(socket, userId);

    socket.on('disconnect', () => {
      calls?.disconnected(userId, socket.id);
      const lastSeenAt = presence.disconnected(userId);
      if (lastSeenAt) {
        hub.toUsers(presenceAudience(db, userId), 'presence_last_seen', { id: userId, lastSeenAt });
        hub.broadcastPresence();
      }
    });
  });
}
