import { realpathSync, statSync } from 'node:fs';
import { isAbsolute, join, relative } from 'node:path';

/**
 * The real path of `name` inside `dir` when it is a plain file name of a regular file there, else null.
 * Only one path segment is accepted, and symlinks that lead out of the folder are refused.
 */
export function regularFileIn(dir: string, name: string): string | null {
  if (!/^[A-Za-z0-9][A-Za-z0-9._-]{0,199}$/.test(name)) return null;
  try {
    const root = realpathSync(dir);
    const full = realpathSync(join(root, name));
    const rel = relative(root, full);
    if (rel === '' || rel.startsWith('..') || isAbsolute(rel) || rel.includes('/')) return null;
    return statSync(full).isFile() ? full : null;
  } catch {
    return null;
  }
}
