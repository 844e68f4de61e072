/** Hosts of the GIF services whose animated media come as `.webp` (each also covers its subdomains). */
export const GIF_PROVIDER_DOMAINS: readonly string[] = ['klipy.com', 'tenor.com', 'giphy.com', 'tenor.co'];

export const STICKER_FRAGMENT = '#sticker';

function parseWebUrl(link: string): URL | null {
  try {
    const u = new URL(link);
    return u.protocol === 'http:' || u.protocol === 'https:' ? u : null;
  } catch {
    return null;
  }
}

function isProviderHost(host: string, domains: readonly string[]): boolean {
  const h = host.toLowerCase();
  return domains.some((d) => h === d || h.endsWith(`.${d}`));
}

// A parsed path ends with `.gif` or `.webp` only if the link holds it as written or percent-encoded (some engines
// decode `%2E` and letters in a path): links with neither, most of them, are not parsed at all.
const MAYBE_MEDIA = /\.(?:gif|webp)|%/i;

/** A link shown as an image: a `.gif` path anywhere, or a `.webp` path on a GIF provider's host. */
export function isGifMedia(link: string, domains: readonly string[] = GIF_PROVIDER_DOMAINS): boolean {
  if (!MAYBE_MEDIA.test(link)) return false;
  const u = parseWebUrl(link);
  if (!u) return false;
  const path = u.pathname.toLowerCase();
  if (path.endsWith('.gif')) return true;
  return path.endsWith('.webp') && isProviderHost(u.hostname, domains);
}

export function isStickerLink(link: string): boolean {
  return parseWebUrl(link)?.hash === STICKER_FRAGMENT;
}

/** The whole text is one GIF link and nothing else. */
export function isGifOnly(text: string): boolean {
  const t = text.trim();
  return t !== '' && !/\s/.test(t) && isGifMedia(t);
}

export function isStickerOnly(text: string): boolean {
  return isGifOnly(text) && isStickerLink(text.trim());
}

/** How the picker marks a chosen sticker: `#sticker` appended unless the URL already has a fragment. */
export function asStickerUrl(url: string): string {
  return url.includes('#') ? url : url + STICKER_FRAGMENT;
}
