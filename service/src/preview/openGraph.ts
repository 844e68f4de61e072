export interface LinkPreview {
  title?: string;
  description?: string;
  image?: string;
  site?: string;
}

const NAMED: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: '\u00a0' };

function decodeEntities(s: string): string {
  return s.replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (whole, body: string) => {
    if (body[0] === '#') {
      const code = body[1] === 'x' || body[1] === 'X' ? parseInt(body.slice(2), 16) : parseInt(body.slice(1), 10);
      return Number.isInteger(code) && code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : whole;
    }
    return NAMED[body.toLowerCase()] ?? whole;
  });
}

const clean = (s: string | undefined, max: number) => {
  if (s === undefined) return undefined;
  const t = decodeEntities(s).replace(/\s+/g, ' ').trim();
  return t ? t.slice(0, max) : undefined;
};

function attributes(tag: string): Map<string, string> {
  const out = new Map<string, string>();
  for (const m of tag.matchAll(/([a-zA-Z_:][-a-zA-Z0-9_:.]*)\s*=\s*("([^"]*)"|'([^']*)'|([^\s"'>]+))/g)) {
    out.set(m[1]!.toLowerCase(), m[3] ?? m[4] ?? m[5] ?? '');
  }
  return out;
}

/** The Open Graph card of a page (with the title and description tags as fallbacks); the image only as an absolute web URL. */
export function readOpenGraph(html: string, pageUrl: string): LinkPreview {
  const meta = new Map<string, string>();
  for (const m of html.matchAll(/<meta\b[^>]*>/gi)) {
    const a = attributes(m[0]);
    const key = (a.get('property') ?? a.get('name') ?? '').toLowerCase();
    const content = a.get('content');
    if (key && content !== undefined && !meta.has(key)) meta.set(key, content);
  }
  const titleTag = /<title\b[^>]*>([\s\S]*?)<\/title>/i.exec(html)?.[1];
  const out: LinkPreview = {};
  const title = clean(meta.get('og:title') ?? meta.get('twitter:title') ?? titleTag, 300);
  const description = clean(meta.get('og:description') ?? meta.get('twitter:description') ?? meta.get('description'), 1000);
  const site = clean(meta.get('og:site_name'), 200);
  const rawImage = clean(meta.get('og:image') ?? meta.get('og:image:url') ?? meta.get('twitter:image'), 2000);
  if (title) out.title = title;
  if (description) out.description = description;
  if (site) out.site = site;
  if (rawImage) {
    try {
      const img = new URL(rawImage, pageUrl);
      if (img.protocol === 'http:' || img.protocol === 'https:') out.image = img.toString();
    } catch {
      /* an unusable image address is left out */
    }
  }
  return out;
}

/** The page text in its declared charset (header first, then a meta tag near the top), UTF-8 otherwise. */
export function decodePage(body: Buffer, contentType: string): string {
  const head = body.subarray(0, 4096).toString('latin1');
  const label =
    /charset\s*=\s*["']?([-\w:.]+)/i.exec(contentType)?.[1] ??
    /<meta[^>]+charset\s*=\s*["']?([-\w:.]+)/i.exec(head)?.[1] ??
    'utf-8';
  try {
    return new TextDecoder(label).decode(body);
  } catch {
    return new TextDecoder('utf-8').decode(body);
  }
}
