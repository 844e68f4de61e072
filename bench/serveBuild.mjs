// Answers a context's entry page and built assets from another build's dist folder, so benchmarks can measure two
// builds side by side against the same service and data.
import { extname, join } from 'node:path';
import { readFile } from 'node:fs/promises';

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

/**
 * Answers the entry page and the built assets from `dir` instead of the service's own client; with `pages`, the
 * build's static pages (`/about.html`) too, so a page compared with the entry page is answered the same way.
 */
export async function serveBuild(context, origin, dir, { pages = false } = {}) {
  const ours = (path) => path === '/' || path.startsWith('/assets/') || (pages && /^\/[\w-]+\.html$/.test(path));
  await context.route((url) => url.origin === origin && ours(url.pathname), async (route) => {
    const path = new URL(route.request().url()).pathname;
    const file = path === '/' ? 'index.html' : path.slice(1);
    route.fulfill({ body: await readFile(join(dir, file)), contentType: TYPES[extname(file)] ?? 'application/octet-stream' });
  });
}
