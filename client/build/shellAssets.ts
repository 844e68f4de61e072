import type { Plugin } from 'vite';
import { SHELL_ASSETS_META } from '../core/session/shellPreload';

interface ChunkLike {
  type: 'chunk';
  fileName: string;
  moduleIds: string[];
  imports: string[];
  viteMetadata?: { importedCss: Set<string> };
}

/** The chunk of `entry` and every chunk it imports statically, then their styles: what importing it fetches. */
export function filesOf(bundle: Record<string, { type: string }>, entry: string): string[] {
  const chunks = Object.values(bundle).filter((o): o is ChunkLike => o.type === 'chunk');
  // The chunk that holds the module (it may share the chunk with others, and then has no single facade).
  const start = chunks.find((c) => c.moduleIds.some((id) => id.replace(/\\/g, '/').endsWith(`/${entry}`)));
  if (!start) return [];
  const byName = new Map(chunks.map((c) => [c.fileName, c]));
  const seen = new Set<string>();
  const styles = new Set<string>();
  const visit = (c: ChunkLike) => {
    if (seen.has(c.fileName)) return;
    seen.add(c.fileName);
    for (const css of c.viteMetadata?.importedCss ?? []) styles.add(css);
    for (const name of c.imports) {
      const next = byName.get(name);
      if (next) visit(next);
    }
  };
  visit(start);
  return [...seen, ...styles].map((f) => `/${f}`);
}

/**
 * Vite plugin: names the files of the lazily imported `entry` (the signed-in shell) in a meta element first in
 * <head>, so a script there can start fetching them before the entry script has even run.
 */
export function shellAssets(entry: string): Plugin {
  return {
    name: 'shell-assets',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler: (html, ctx) => {
        // The page's own entry script and styles are already in it.
        const files = ctx.bundle ? filesOf(ctx.bundle, entry).filter((f) => !html.includes(`"${f}"`)) : [];
        if (files.length === 0) return [];
        return [{ tag: 'meta', attrs: { name: SHELL_ASSETS_META, content: files.join(' ') }, injectTo: 'head-prepend' }];
      },
    },
  };
}
