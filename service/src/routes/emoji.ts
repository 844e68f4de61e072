import type { FastifyInstance } from 'fastify';
import { readdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { notFound } from '../http/errors.js';

// Noto Emoji images (Apache License 2.0) from the emoji-datasource-google package, 64 px.
const require = createRequire(import.meta.url);
const PACKAGE_DIR = dirname(require.resolve('emoji-datasource-google/package.json'));
const IMAGE_DIR = join(PACKAGE_DIR, 'img', 'google', '64');
const NAME = /^[0-9a-f]{4,6}(-[0-9a-f]{4,6}){0,15}$/;

/**
 * Image file per code-point name, from the file names themselves; the same emoji written with or without its
 * selectors finds the same image. Built on the first request, so the service starts without the work.
 */
function imageIndex(): Map<string, string> {
  const index = new Map<string, string>();
  const files = readdirSync(IMAGE_DIR).filter((f) => f.endsWith('.png'));
  for (const f of files) index.set(f.slice(0, -4), f);
  for (const f of files) {
    const bare = f.slice(0, -4).replace(/-fe0f/g, '');
    if (!index.has(bare)) index.set(bare, f);
  }
  return index;
}

export function emojiRoutes(app: FastifyInstance): void {
  let index: Map<string, string> | null = null;
  const images = new Map<string, Buffer>();
  app.get('/emoji/:file', async (req, reply) => {
    const file = (req.params as { file: string }).file;
    const name = file.endsWith('.png') ? file.slice(0, -4) : '';
    if (!NAME.test(name)) throw notFound('Нет такого эмодзи');
    index ??= imageIndex();
    const image = index.get(name) ?? index.get(name.replace(/-fe0f/g, ''));
    if (!image) throw notFound('Нет такого эмодзи');
    let bytes = images.get(image);
    if (!bytes) {
      bytes = readFileSync(join(IMAGE_DIR, image));
      images.set(image, bytes);
    }
    return reply
      .header('Content-Type', 'image/png')
      .header('Cache-Control', 'public, max-age=604800, immutable')
      .header('Cross-Origin-Resource-Policy', 'cross-origin')
      .send(bytes);
  });
}
