/** One satisfiable byte range of a file, inclusive at both ends. */
export interface ByteRange {
  start: number;
  end: number;
}

const MAX_HEADER = 100;
const DIGITS = /^\d*$/;

/**
 * Reads a `Range` header against a file size. `null` means "send the whole file" (no header, another unit,
 * several ranges or a malformed value); 'unsatisfiable' asks for a 416.
 */
export function parseRange(header: string | undefined, size: number): ByteRange | null | 'unsatisfiable' {
  // Two numbers of a file's size fit in far less; anything longer is not a range worth reading.
  if (!header || header.length > MAX_HEADER) return null;
  // Cut at the first dash and check each side on its own: no pattern whose time could grow with the input.
  const text = header.trim();
  if (!text.startsWith('bytes=')) return null;
  const dash = text.indexOf('-');
  if (dash < 0) return null;
  const first = text.slice('bytes='.length, dash).trim();
  const last = text.slice(dash + 1).trim();
  if (!DIGITS.test(first) || !DIGITS.test(last)) return null;
  if (first === '' && last === '') return null;
  if (first === '') {
    // A suffix: the final n bytes.
    const n = Number(last);
    if (n === 0) return 'unsatisfiable';
    return size === 0 ? 'unsatisfiable' : { start: Math.max(0, size - n), end: size - 1 };
  }
  const start = Number(first);
  const end = last === '' ? size - 1 : Math.min(Number(last), size - 1);
  if (last !== '' && Number(last) < start) return null;
  if (start >= size) return 'unsatisfiable';
  return { start, end };
}
