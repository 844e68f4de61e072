import type { HostInvoke } from '../keys/protector';

/** The parts of the page the interception works on; a real window in the client, a test window in tests. */
export interface LinkScope {
  document: Document;
  location: { href: string; origin: string };
  open: (url?: string | URL, target?: string, features?: string) => unknown;
}

/** The absolute form of an address of another http(s) origin, or null when the page should handle it. */
export function externalAddress(raw: string, pageHref: string, pageOrigin: string): string | null {
  let url: URL;
  try {
    url = new URL(raw, pageHref);
  } catch {
    return null;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  if (url.origin === pageOrigin) return null;
  return url.href;
}

function openOutside(invoke: HostInvoke, url: string): void {
  // A failure is ignored on purpose: nothing is shown and the link is not followed inside the window.
  void invoke('open_external', { url }).catch(() => undefined);
}

/**
 * Sends links to other web origins to the system browser: clicks on such links (unless an earlier listener
 * cancelled them) and the page's open-new-window function. Returns a function that removes both.
 */
export function installExternalLinks(scope: LinkScope, invoke: HostInvoke): () => void {
  const onClick = (event: Event) => {
    if (event.defaultPrevented) return;
    const target = event.target as Element | null;
    const link = target && typeof target.closest === 'function' ? target.closest('a[href], area[href]') : null;
    if (!link) return;
    const href = link.getAttribute('href');
    if (href === null) return;
    const url = externalAddress(href, scope.location.href, scope.location.origin);
    if (!url) return;
    event.preventDefault();
    openOutside(invoke, url);
  };
  scope.document.addEventListener('click', onClick, true);

  const original = scope.open;
  const replacement = (...args: [url?: string | URL, target?: string, features?: string]): unknown => {
    const first = args[0];
    const url =
      first === undefined || first === null
        ? null
        : externalAddress(String(first), scope.location.href, scope.location.origin);
    if (!url) return original.apply(scope, args);
    openOutside(invoke, url);
    return null;
  };
  scope.open = replacement;

  return () => {
    scope.document.removeEventListener('click', onClick, true);
    if (scope.open === replacement) scope.open = original;
  };
}
