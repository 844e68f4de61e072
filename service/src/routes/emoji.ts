import type { FastifyInstance } from 'fastify';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { notFound } from '../http/errors.js';

// Noto Emoji images (Apache License 2.0) from the emoji-datasource-google package, 64 px.
const require = createRequire(import.meta.url);
const PACKAGE_DIR = dirname(require.resolve('emoji-datasource-google/package.json'));
const IMAGE_DIR = join(PACKAGE_DIR, 'img', 'google', '64');
const NAME = /^[0-9a-f]{4,6}(-[0-9a-f]{4,6}){0,15}$/;

interface DataEntry {
  unified: string;
  non_qualified?: string | null;
  image: string;
  has_img_google?: boolean;
  skin_variations?: Record<string, DataEntry>;
}

/** Image file per code-point name; the same emoji written without its selector finds the same image. */
function imageIndex(): Map<string, string> {
  const data = JSON.parse(readFileSync(join(PACKAGE_DIR, 'emoji.json'), 'utf8')) as DataEntry[];
  const index = new Map<string, string>();
  const add = (e: DataEntry) => {
    if (e.has_img_google === false) return;
    const names = [e.unified, e.non_qualified, e.unified.replace(/-FE0F/g, '')];
    for (const n of names) if (n && !index.has(n.toLowerCase())) index.set(n.toLowerCase(), e.image);
  };
  for (const e of data) {
    add(e);
    for (const v of Object.values(e.skin_variations ?? {})) add(v);
  }
  return index;
}

export function emojiRoutes(app: FastifyInstance): void {
  const index = imageIndex();
  const images = new Map<string, Buffer>();
  app.get('/emoji/:file', async (req, reply) => {
    const file = (req.params as { file: string }).file;
    const name = file.endsWith('.png') ? file.slice(0, -4) : '';
    if (!NAME.test(name)) throw notFound('Нет такого эмодзи');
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
