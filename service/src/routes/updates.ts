import type { FastifyInstance } from 'fastify';
import { createReadStream, statSync } from 'node:fs';
import { HttpError } from '../http/errors.js';
import { regularFileIn } from '../util/files.js';

export const MANIFEST_NAME = 'quillon-updater.json';

/**
 * The update manifest at /quillon-updater.json and the files beside it at /updates/<name>. Without an
 * updates folder the manifest answers 204, which the desktop host reads as "no update".
 */
export function updateRoutes(app: FastifyInstance, updatesDir: string | undefined): void {
  app.get('/quillon-updater.json', async (_req, reply) => {
    if (!updatesDir) return reply.code(204).send();
    const path = regularFileIn(updatesDir, MANIFEST_NAME);
    if (!path) throw new HttpError(404, 'Описание обновления не найдено');
    reply
      .header('Content-Type', 'application/json; charset=utf-8')
      .header('Cache-Control', 'no-cache')
      .header('Content-Length', String(statSync(path).size));
    return reply.send(createReadStream(path));
  });

  app.get<{ Params: { name: string } }>('/updates/:name', async (req, reply) => {
    const path = updatesDir ? regularFileIn(updatesDir, req.params.name) : null;
    if (!path) throw new HttpError(404, 'Файл обновления не найден');
    reply
      .header('Content-Type', 'application/octet-stream')
      .header('Content-Disposition', 'attachment')
      .header('Cache-Control', 'no-cache')
      .header('Content-Length', String(statSync(path).size));
    return reply.send(createReadStream(path));
  });
}
