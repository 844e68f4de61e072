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

const isSpace = (c: number) => c === 0x20 || c === 0x09 || c === 0x0a || c === 0x0c || c === 0x0d;
const isLetter = (c: number) => (c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a);

interface Tag {
  name: string;
  attributes: Map<string, string>;
  /** Just past the closing `>`. */
  end: number;
}

/**
 * Reads one start tag whose name begins at `at`; undefined when the page ends inside it. Every step moves
 * forward, so a page full of broken tags still costs one pass.
 */
function readTag(html: string, at: number): Tag | undefined {
  const n = html.length;
  let i = at;
  while (i < n && !isSpace(html.charCodeAt(i)) && html[i] !== '/' && html[i] !== '>') i++;
  const name = html.slice(at, i).toLowerCase();
  const attributes = new Map<string, string>();
  for (;;) {
    while (i < n && (isSpace(html.charCodeAt(i)) || html[i] === '/')) i++;
    if (i >= n) return undefined;
    if (html[i] === '>') return { name, attributes, end: i + 1 };
    const nameStart = i;
    i++; // a name has at least one character, even a stray '=' or quote
    while (i < n && !isSpace(html.charCodeAt(i)) && html[i] !== '=' && html[i] !== '>' && html[i] !== '/') i++;
    const key = html.slice(nameStart, i).toLowerCase();
    let j = i;
    while (j < n && isSpace(html.charCodeAt(j))) j++;
    let value = '';
    if (html[j] === '=') {
      j++;
      while (j < n && isSpace(html.charCodeAt(j))) j++;
      const quote = html[j];
      if (quote === '"' || quote === "'") {
        const close = html.indexOf(quote, j + 1);
        if (close < 0) return undefined;
        value = html.slice(j + 1, close);
        j = close + 1;
      } else {
        const valueStart = j;
        while (j < n && !isSpace(html.charCodeAt(j)) && html[j] !== '>') j++;
        value = html.slice(valueStart, j);
      }
      i = j;
    }
    if (!attributes.has(key)) attributes.set(key, value);
  }
}

/** Where `</name` next starts (any case), or -1. */
function closingTag(html: string, name: string, from: number): number {
  const pattern = new RegExp(`</${name}`, 'ig');
  pattern.lastIndex = from;
  return pattern.exec(html)?.index ?? -1;
}

// Elements whose content is text up to their own end tag, never markup.
const RAW_TEXT = new Set(['script', 'style', 'textarea', 'noscript', 'template']);

interface PageHead {
  meta: Map<string, string>;
  title?: string;
  charset?: string;
}

/**
 * The meta tags, the first title and the declared charset of a page, in a single forward pass: time grows
 * with the page's length, whatever the page holds. A construct left open (a tag, a comment, a quoted value)
 * ends the reading there, as it would swallow the rest of the page in a browser.
 */
function readHead(html: string): PageHead {
  const head: PageHead = { meta: new Map() };
  let i = 0;
  for (;;) {
    const lt = html.indexOf('<', i);
    if (lt < 0 || lt + 1 >= html.length) break;
    if (html.startsWith('<!--', lt)) {
      const end = html.indexOf('-->', lt + 4);
      if (end < 0) break;
      i = end + 3;
      continue;
    }
    const next = html.charCodeAt(lt + 1);
    if (next === 0x2f || next === 0x21 || next === 0x3f) {
      // An end tag, a doctype or a processing instruction: nothing to read in it.
      const end = html.indexOf('>', lt + 2);
      if (end < 0) break;
      i = end + 1;
      continue;
    }
    if (!isLetter(next)) {
      i = lt + 1;
      continue;
    }
    const tag = readTag(html, lt + 1);
    if (!tag) break;
    i = tag.end;
    if (tag.name === 'meta') {
      const a = tag.attributes;
      const declared =
        a.get('charset') ??
        (a.get('http-equiv')?.toLowerCase() === 'content-type' ? /charset\s*=\s*([-\w:.]+)/i.exec(a.get('content') ?? '')?.[1] : undefined);
      if (declared && head.charset === undefined) head.charset = declared;
      const key = (a.get('property') ?? a.get('name') ?? '').toLowerCase();
      const content = a.get('content');
      if (key && content !== undefined && !head.meta.has(key)) head.meta.set(key, content);
    } else if (tag.name === 'title' || RAW_TEXT.has(tag.name)) {
      const end = closingTag(html, tag.name, i);
      if (end < 0) break;
      if (tag.name === 'title' && head.title === undefined) head.title = html.slice(i, end);
      i = end;
    }
  }
  return head;
}

/** The Open Graph card of a page (with the title and description tags as fallbacks); the image only as an absolute web URL. */
export function readOpenGraph(html: string, pageUrl: string): LinkPreview {
  const { meta, title: titleTag } = readHead(html);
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
  const label = /charset\s*=\s*["']?([-\w:.]+)/i.exec(contentType)?.[1] ?? readHead(head).charset ?? 'utf-8';
  try {
    return new TextDecoder(label).decode(body);
  } catch {
    return new TextDecoder('utf-8').decode(body);
  }
}
