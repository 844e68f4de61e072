import type { FastifyInstance, FastifyRequest } from 'fastify';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { ServiceContext } from '../http/context.js';
import { badRequest, notFound } from '../http/errors.js';
import { requireSession } from '../http/session.js';
import { makeCatalogue, MANIFEST, type CatalogueEntry } from '../gifs/makeCatalogue.js';
import { serviceOrigin } from '../http/origin.js';

/** Where the build puts the catalogue: service/dist/gif-catalogue, from the sources or the compiled files alike. */
export const DEFAULT_GIF_DIR = resolve(dirname(fileURLToPath(import.meta.url)), '../../dist/gif-catalogue');

export const GIF_PAGE_SIZE = 24;
const FILE_PREFIX = '/gifs/files/';
const NOT_IN_CATALOGUE = 'Нет в каталоге';

function loadCatalogue(dir: string): CatalogueEntry[] {
  // A service started from sources before any build makes the catalogue itself.
  if (!existsSync(join(dir, MANIFEST))) return makeCatalogue(dir);
  return JSON.parse(readFileSync(join(dir, MANIFEST), 'utf8')) as CatalogueEntry[];
}

export function gifRoutes(app: FastifyInstance, ctx: ServiceContext, dir = DEFAULT_GIF_DIR): void {
  const entries = loadCatalogue(dir);
  const files = new Map<string, string>();
  for (const e of entries) {
    files.set(e.file, join(dir, 'files', e.file));
    files.set(e.previewFile, join(dir, 'files', e.previewFile));
  }

  const sendFile = (name: string, reply: import('fastify').FastifyReply) => {
    const path = files.get(name);
    if (!path) throw notFound(NOT_IN_CATALOGUE);
    return reply
      .header('Content-Type', 'image/gif')
      .header('Cache-Control', 'public, max-age=86400')
      .header('Cross-Origin-Resource-Policy', 'cross-origin')
      .send(readFileSync(path));
  };

  app.get('/gifs', async (req) => {
    requireSession(ctx.db, req);
    const q = req.query as { q?: unknown; page?: unknown; kind?: unknown };
    const kind = q.kind === undefined || q.kind === '' ? 'gifs' : q.kind;
    if (kind !== 'gifs' && kind !== 'stickers') throw badRequest('Неизвестный вид: gifs или stickers');
    const page = q.page === undefined || q.page === '' ? 1 : Number(q.page);
    if (!Number.isInteger(page) || page < 1 || page > 10000) throw badRequest('Неверный номер страницы');
    const needle = (typeof q.q === 'string' ? q.q : '').trim().toLowerCase();
    const found = entries.filter((e) => e.kind === kind && (!needle || e.title.toLowerCase().includes(needle)));
    const origin = serviceOrigin(req, ctx.publicOrigin);
    const items = found.slice((page - 1) * GIF_PAGE_SIZE, page * GIF_PAGE_SIZE).map((e) => ({
      id: e.id,
      url: `${origin}${FILE_PREFIX}${e.file}`,
      preview: `${origin}${FILE_PREFIX}${e.previewFile}`,
      title: e.title,
      width: e.width,
      height: e.height,
    }));
    return { items, hasNext: page * GIF_PAGE_SIZE < found.length };
  });

  app.get('/gifs/files/:name', async (req, reply) => sendFile((req.params as { name: string }).name, reply));

  // The media proxy: serves only what the catalogue lists, never fetches an address it is given.
  app.get('/gifs/media', async (req, reply) => {
    const url = (req.query as { url?: unknown }).url;
    if (typeof url !== 'string') throw badRequest('Укажите ссылку');
    let u: URL;
    try {
      u = new URL(url);
    } catch {
      throw notFound(NOT_IN_CATALOGUE);
    }
    if ((u.protocol !== 'http:' && u.protocol !== 'https:') || !u.pathname.startsWith(FILE_PREFIX)) throw notFound(NOT_IN_CATALOGUE);
    return sendFile(u.pathname.slice(FILE_PREFIX.length), reply);
  });
}
