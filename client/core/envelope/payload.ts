/** What the screens get from an envelope: the text, and the attachment's file key when one travelled with it. */
export interface OpenedText {
  text: string;
  fileKey: string | null;
}

/** The plaintext of a message whose attachment is encrypted: `t` first, then `fk`. */
export function filePayload(text: string, fileKey: string): string {
  return JSON.stringify({ t: text, fk: fileKey });
}

/** A JSON object with a text `fk` carries a file key; any other plaintext is the message text itself. */
export function readPayload(plaintext: string): OpenedText {
  // Only an object carries a file key; most texts are plain, and a failed parse costs more than this look.
  if (!/^[ \t\n\r]*\{/.test(plaintext)) return { text: plaintext, fileKey: null };
  let parsed: unknown;
  try {
    parsed = JSON.parse(plaintext);
  } catch {
    return { text: plaintext, fileKey: null };
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return { text: plaintext, fileKey: null };
  const { t, fk } = parsed as Record<string, unknown>;
  if (typeof fk !== 'string') return { text: plaintext, fileKey: null };
  const text = typeof t === 'string' ? t : t == null ? '' : JSON.stringify(t);
  return { text, fileKey: fk };
}
