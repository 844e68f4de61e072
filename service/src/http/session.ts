import type { FastifyRequest } from 'fastify';
import type { Db } from '../db/open.js';
import { findSession, type Session } from '../auth/sessions.js';
import { activeBan, banText } from '../store/users.js';
import { HttpError } from './errors.js';

export const UNAUTHORIZED_TEXT = 'Требуется вход';

/** The bearer token of a request, when it carries one. */
export function bearerToken(req: FastifyRequest): string | undefined {
  const header = req.headers.authorization;
  if (typeof header !== 'string') return undefined;
  const match = /^Bearer\s+(\S+)$/i.exec(header);
  return match?.[1];
}

/** The signed-in session; refuses with 401 for a missing or revoked token and 403 `banned` for a ban. */
export function requireSession(db: Db, req: FastifyRequest): Session {
  const token = bearerToken(req);
  const session = token ? findSession(db, token) : undefined;
  if (!session) throw new HttpError(401, UNAUTHORIZED_TEXT);
  if (activeBan(session.user)) throw new HttpError(403, banText(session.user), 'banned');
  return session;
}
