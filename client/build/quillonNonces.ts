import { readdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import type { Plugin } from 'vite';

/** Placeholders that the desktop host replaces with a fresh nonce in every response. */
export const STYLE_NONCE = '__QUILLON_STYLE_NONCE__';
export const SCRIPT_NONCE = '__QUILLON_SCRIPT_NONCE__';

/**
 * Gives every <style> element and every <script> loaded from an absolute http(s) address a nonce
 * placeholder; elements that already carry a nonce are left as they are.
 */
export function addNoncePlaceholders(html: string): string {
  return html
    .replace(/<style\b([^>]*)>/gi, (tag, attrs: string) =>
      /\snonce\s*=/i.test(attrs) ? tag : `<style nonce="${STYLE_NONCE}"${attrs}>`,
    )
    .replace(/<script\b([^>]*)>/gi, (tag, attrs: string) => {
      if (/\snonce\s*=/i.test(attrs)) return tag;
      if (!/\ssrc\s*=\s*["']?https?:\/\//i.test(attrs)) return tag;
      return `<script nonce="${SCRIPT_NONCE}"${attrs}>`;
    });
}

async function htmlFiles(dir: string): Promise<string[]> {
  const entries = await readdir(dir, { withFileTypes: true });
  const nested = await Promise.all(
    entries.map((e) => {
      const path = join(dir, e.name);
      if (e.isDirectory()) return htmlFiles(path);
      return Promise.resolve(e.name.endsWith('.html') ? [path] : []);
    }),
  );
  return nested.flat();
}

/** Vite plugin: rewrites the pages of the finished build, public pages included. */
export function quillonNonces(): Plugin {
  let outDir = 'dist';
  return {
    name: 'quillon-nonces',
    apply: 'build',
    configResolved(config) {
      outDir = config.build.outDir.startsWith('/') ? config.build.outDir : join(config.root, config.build.outDir);
    },
    async closeBundle() {
      for (const file of await htmlFiles(outDir)) {
        const html = await readFile(file, 'utf8');
        const rewritten = addNoncePlaceholders(html);
        if (rewritten !== html) await writeFile(file, rewritten);
      }
    },
  };
}
