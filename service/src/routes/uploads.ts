import type { FastifyInstance } from 'fastify';
import { createReadStream, createWriteStream, mkdirSync, rmSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { pipeline } from 'node:stream/promises';
import { randomBytes } from 'node:crypto';
import type { ServiceContext } from '../http/context.js';
import { badRequest, HttpError } from '../http/errors.js';
import { parseRange } from '../http/range.js';
import { requireSession } from '../http/session.js';
import { mediaTokenUser, sessionIsLive } from '../auth/sessions.js';
import { serviceOrigin } from '../http/origin.js';
import { OneTimeTokens } from '../util/oneTimeTokens.js';
import { regularFileIn } from '../util/files.js';
import { syncToDisk } from '../util/durable.js';
import { nowIso } from '../util/ids.js';

// Types a browser may render in place; everything else is served as a download.
const INLINE_TYPES = new Set([
  'image/png',
  'image/jpeg',
  'image/gif',
  'image/webp',
  'image/avif',
  'audio/webm',
  'audio/ogg',
  'audio/mpeg',
  'audio/mp4',
  'audio/wav',
  'video/webm',
  'video/mp4',
  'video/ogg',
]);
const MIME = /^[a-z0-9][a-z0-9!#$&^_.+-]{0,62}\/[a-z0-9][a-z0-9!#$&^_.+-]{0,126}$/;
const FILE_LINK_LIFETIME_MS = 60_000;
const STORED_NAME = /^[a-f0-9]{32}(\.[a-z0-9]{1,10})?$/;

/** A file name safe to keep and show: last path segment, no control characters, at most 200 characters. */
export function cleanFileName(raw: string | undefined): string {
  const base = (raw ?? '').split(/[\\/]/).pop() ?? '';
  // eslint-disable-next-line no-control-regex
  const cleaned = base.replace(/[\u0000-\u001f\u007f]/g, '').trim().slice(0, 200);
  return cleaned === '' || cleaned === '.' || cleaned === '..' ? 'file' : cleaned;
}

function cleanMime(raw: string | undefined): string {
  const lower = (raw ?? '').toLowerCase().split(';')[0]!.trim();
  return MIME.test(lower) ? lower : 'application/octet-stream';
}

function extensionOf(name: string): string {
  const match = /\.([A-Za-z0-9]{1,10})$/.exec(name);
  return match ? `.${match[1]!.toLowerCase()}` : '';
}

export function uploadRoutes(app: FastifyInstance, ctx: ServiceContext): void {
  const { db, uploadsDir, maxUploadBytes, uploadQuotaBytes, guestUploadTotalBytes, uploads } = ctx;
  mkdirSync(uploadsDir, { recursive: true });
  uploads.removeStrays();
  const megabytes = (bytes: number) => Math.max(1, Math.round(bytes / (1024 * 1024)));
  const tooLarge = () => new HttpError(413, `Файл слишком большой (до ${megabytes(maxUploadBytes)} МБ)`);
  const overQuota = () =>
    new HttpError(
      413,
      `Место для ваших файлов закончилось (${megabytes(uploadQuotaBytes)} МБ). Удалите ненужные сообщения с файлами`,
    );

  const guestsFull = () =>
    new HttpError(413, 'Место для файлов гостевых аккаунтов закончилось. Закрепите аккаунт, чтобы отправлять файлы');
  // Guest accounts cost nothing to make, so a per-account quota alone does not bound them: all together get a share.
  const ownRoom = (userId: string) => uploadQuotaBytes - uploads.usedBytes(userId);
  const guestRoom = () => guestUploadTotalBytes - uploads.guestBytes();
  const roomLeft = (user: { id: string; is_guest: number }) =>
    user.is_guest === 1 ? Math.min(ownRoom(user.id), guestRoom()) : ownRoom(user.id);
  const refuseFull = (user: { id: string; is_guest: number }) =>
    user.is_guest === 1 && guestRoom() < ownRoom(user.id) ? guestsFull() : overQuota();

  app.post('/upload', async (req) => {
    const { user } = requireSession(db, req);
    if (!req.isMultipart()) throw badRequest('Ожидается файл в поле file');
    uploads.dropStaleUnused(user.id);
    const room = roomLeft(user);
    if (room <= 0) throw refuseFull(user);
    // The stream stops at whichever comes first: the per-file limit or what is left of the quota.
    const cap = Math.min(maxUploadBytes, room);
    let part;
    try {
      part = await req.file({ limits: { fileSize: cap, files: 1, fields: 0, parts: 2 } });
    } catch {
      throw badRequest('Некорректная загрузка файла');
    }
    if (!part || part.fieldname !== 'file') {
      part?.file.resume();
      throw badRequest('Ожидается файл в поле file');
    }
    const name = cleanFileName(part.filename);
    const type = cleanMime(part.mimetype);
    const stored = randomBytes(16).toString('hex') + extensionOf(name);
    const target = join(uploadsDir, stored);
    const refuseTooBig = () => (cap < maxUploadBytes ? refuseFull(user) : tooLarge());
    try {
      await pipeline(part.file, createWriteStream(target, { flags: 'wx' }));
      if (part.file.truncated) throw refuseTooBig();
      // The bytes reach the disk before the row that promises them.
      await syncToDisk(target, uploadsDir);
    } catch (err) {
      rmSync(target, { force: true });
      if (err instanceof HttpError) throw err;
      if ((err as { code?: string }).code === 'FST_REQ_FILE_TOO_LARGE') throw refuseTooBig();
      throw badRequest('Не удалось принять файл');
    }
    const size = part.file.bytesRead;
    // Checked again with the row: two uploads of one user running at once must not overshoot together.
    const accepted = db.transaction(() => {
      if (size > roomLeft(user)) return false;
      db.prepare(
        'INSERT INTO files (stored_name, original_name, mime, size, uploader_id, created_at) VALUES (?, ?, ?, ?, ?, ?)',
      ).run(stored, name, type, size, user.id, nowIso());
      return true;
    })();
    if (!accepted) {
      rmSync(target, { force: true });
      throw refuseFull(user);
    }
    return { url: `/uploads/${stored}`, name, type, size };
  });

  // A file opened outside the app (the system browser) gets an address of its own: good once, for a minute,
  // so what stays in the browser's history opens nothing, unlike the session's long-lived media token.
  const links = new OneTimeTokens<{ userId: string; sessionId: string; name: string }>(FILE_LINK_LIFETIME_MS);

  app.post<{ Params: { name: string } }>('/uploads/:name/link', async (req) => {
    const { user, sessionId } = requireSession(db, req);
    const name = req.params.name;
    if (!STORED_NAME.test(name) || !uploads.readable(user.id, name)) throw new HttpError(404, 'Файл не найден');
    const once = links.issue({ userId: user.id, sessionId, name });
    return { url: `${serviceOrigin(req, ctx.publicOrigin)}/uploads/${name}?once=${once}` };
  });

  app.get<{ Params: { name: string }; Querystring: { t?: unknown; once?: unknown } }>('/uploads/:name', async (req, reply) => {
    const { t, once } = req.query;
    const name = req.params.name;
    let viewer: { id: string } | undefined;
    if (typeof once === 'string' && once !== '') {
      const link = links.redeem(once);
      viewer = link && link.name === name && sessionIsLive(db, link.sessionId) ? { id: link.userId } : undefined;
      if (!viewer) throw new HttpError(403, 'Ссылка на файл недействительна или уже использована');
      reply.header('Referrer-Policy', 'no-referrer');
    } else {
      if (typeof t !== 'string' || t === '') throw new HttpError(401, 'Нужен токен доступа к файлу');
      viewer = mediaTokenUser(db, t);
      if (!viewer) throw new HttpError(403, 'Токен доступа к файлу недействителен');
    }
    const row = STORED_NAME.test(name) ? uploads.readable(viewer.id, name) : undefined;
    const path = row ? regularFileIn(uploadsDir, name) : null;
    if (!row || !path) throw new HttpError(404, 'Файл не найден');
    const inline = INLINE_TYPES.has(row.mime);
    const encodedName = encodeURIComponent(row.original_name);
    reply
      .header('Content-Type', inline ? row.mime : 'application/octet-stream')
      .header('Content-Disposition', `${inline ? 'inline' : 'attachment'}; filename*=UTF-8''${encodedName}`)
      .header('Content-Security-Policy', "default-src 'none'; sandbox")
      .header('Cache-Control', typeof once === 'string' ? 'no-store' : 'private, max-age=3600')
      .header('Accept-Ranges', 'bytes');
    // Audio and video seek with byte ranges. The size on disk is what can be read.
    const size = statSync(path).size;
    const ifRange = req.headers['if-range'];
    const range = ifRange === undefined ? parseRange(req.headers.range, size) : null;
    if (range === 'unsatisfiable') {
      return reply.code(416).header('Content-Range', `bytes */${size}`).header('Content-Length', '0').send();
    }
    if (range) {
      return reply
        .code(206)
        .header('Content-Range', `bytes ${range.start}-${range.end}/${size}`)
        .header('Content-Length', String(range.end - range.start + 1))
        .send(createReadStream(path, { start: range.start, end: range.end }));
    }
    reply.header('Content-Length', String(size));
    return reply.send(createReadStream(path));
  });
}
