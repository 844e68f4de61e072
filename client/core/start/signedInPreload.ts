import type { KeyValueStore } from '../platform/keyValueStore';

/**
 * The attribute of the boot script in <head> that lists the signed-in shell's files (its chunk, the chunks it
 * imports, its styles and the key chunk), separated by spaces; written at build time.
 */
export const SIGNED_IN_CODE_ATTRIBUTE = 'data-signed-in-code';

/**
 * With a stored session the signed-in shell is almost certainly the first screen: its files are asked for while the
 * page is still being parsed, beside the entry module, instead of after the entry has run. Modules go as
 * `modulepreload` (the later dynamic import takes them from the module map), styles as `preload`, so the shell's
 * own stylesheet link still decides when its styles apply. Without a stored session nothing is fetched: the
 * sign-in screen needs none of it. Returns the number of links added.
 */
export function preloadSignedInCode(doc: Document, storage: KeyValueStore, tokenKey: string, files: readonly string[]): number {
  if (!storage.get(tokenKey)) return 0;
  let added = 0;
  for (const href of files) {
    if (!href) continue;
    const link = doc.createElement('link');
    if (href.endsWith('.css')) {
      link.rel = 'preload';
      link.setAttribute('as', 'style');
    } else {
      link.rel = 'modulepreload';
      // The same request mode as the dynamic import's, so the preloaded response is the one it uses.
      link.crossOrigin = '';
    }
    link.href = href;
    doc.head.appendChild(link);
    added++;
  }
  return added;
}

/** The files listed on the boot script that is running now (`document.currentScript`); none when absent. */
export function signedInCodeOf(script: Element | null): string[] {
  return (script?.getAttribute(SIGNED_IN_CODE_ATTRIBUTE) ?? '').split(/\s+/).filter(Boolean);
}
