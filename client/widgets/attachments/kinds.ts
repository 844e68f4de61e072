/** What an attachment is, for sorting it into the materials tabs. */
export type AttachmentKind = 'image' | 'video' | 'voice' | 'file';

const BY_EXTENSION: ReadonlyArray<[AttachmentKind, readonly string[]]> = [
  ['image', ['avif', 'bmp', 'gif', 'heic', 'heif', 'jpg', 'jpeg', 'png', 'svg', 'webp']],
  ['video', ['m4v', 'mov', 'mp4', 'ogv', 'webm']],
  ['voice', ['aac', 'flac', 'm4a', 'mp3', 'oga', 'ogg', 'opus', 'wav']],
];

/** The lower-cased extension of a name or URL, read before any `?` or `#`; '' when there is none. */
export function extensionOf(nameOrUrl: string): string {
  const bare = nameOrUrl.split(/[?#]/, 1)[0] ?? '';
  const last = bare.split('/').pop() ?? '';
  const dot = last.lastIndexOf('.');
  return dot < 0 ? '' : last.slice(dot + 1).toLowerCase();
}

/** By the MIME type first; otherwise by the extension of the name, or of the URL when there is no name. */
export function attachmentKind(type: string | null | undefined, name: string | null | undefined, url?: string | null): AttachmentKind {
  const t = (type ?? '').toLowerCase();
  if (t.startsWith('image/')) return 'image';
  if (t.startsWith('video/')) return 'video';
  if (t.startsWith('audio/')) return 'voice';
  const ext = extensionOf(name || url || '');
  for (const [kind, list] of BY_EXTENSION) if (list.includes(ext)) return kind;
  return 'file';
}

/**
 * Types a decrypted file may be shown as inside the app. Everything else (HTML, SVG, PDF, …) is only ever
 * offered as a download: a local object of such a type would open as a page of the app's own origin.
 */
const INLINE_MEDIA = /^(image\/(png|jpeg|gif|webp|avif|bmp)|audio\/[a-z0-9.+-]+|video\/[a-z0-9.+-]+)$/;

export function isInlineMedia(type: string | null | undefined): boolean {
  return INLINE_MEDIA.test((type ?? '').toLowerCase().split(';')[0]!.trim());
}
