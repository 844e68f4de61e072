import type { KeyValueStore } from '../platform/keyValueStore';

/** The meta element, first in <head> of a built page, that lists the signed-in shell's files. */
export const SHELL_ASSETS_META = 'solmarek-shell-assets';

/**
 * With a stored session the signed-in shell is almost certainly next: its code and styles start loading while
 * the entry script is still on its way, instead of after it has run. Without a session nothing is fetched, so
 * the sign-in screen shares the connection with no one.
 */
export function preloadShellWhenSignedIn(doc: Document, store: Pick<KeyValueStore, 'get'>): void {
  if (!store.get('token')) return;
  const listed = doc.querySelector(`meta[name="${SHELL_ASSETS_META}"]`)?.getAttribute('content') ?? '';
  for (const href of listed.split(/\s+/)) {
    if (!href) continue;
    const link = doc.createElement('link');
    if (href.endsWith('.css')) {
      link.rel = 'preload';
      link.setAttribute('as', 'style');
    } else {
      link.rel = 'modulepreload';
    }
    // The same request mode as the loader's own, so what is fetched here is what it uses.
    link.crossOrigin = '';
    link.href = href;
    doc.head.appendChild(link);
  }
}
