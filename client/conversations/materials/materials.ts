import type { AttachmentFields, User } from '../../core/api/records';
import { isGifMedia } from '../../widgets/text/gifMedia';
import { attachmentKind } from '../../widgets/attachments/kinds';

/** What the panel reads of a direct or group message. */
export interface MaterialMessage extends AttachmentFields {
  id: string;
  createdAt: string;
  content?: string | null;
  deletedAt?: string | null;
  delivery?: string;
  sender?: User;
  fileKey?: string | null;
}

export type MaterialsTab = 'media' | 'voice' | 'files' | 'links';

export const TAB_TITLES: Readonly<Record<MaterialsTab, string>> = {
  media: 'Медиа',
  voice: 'Голосовые',
  files: 'Файлы',
  links: 'Ссылки',
};

export const EMPTY_TEXTS: Readonly<Record<MaterialsTab, string>> = {
  media: 'Изображений и GIF пока нет',
  voice: 'Голосовых сообщений пока нет',
  files: 'Файлов пока нет',
  links: 'Ссылок пока нет',
};

const LINK = /https?:\/\/[^\s<]+/g;
const TRAILING = /[),.;!?]+$/;

/** Web links in a text, each without the punctuation that closes the sentence around it. */
export function findLinks(text: string | null | undefined): string[] {
  const out: string[] = [];
  for (const m of (text ?? '').matchAll(LINK)) {
    const link = m[0].replace(TRAILING, '');
    if (/^https?:\/\/./.test(link)) out.push(link);
  }
  return out;
}

export function hasAttachment(m: MaterialMessage): boolean {
  return Boolean(m.attachmentUrl);
}

/** Sent, not deleted, and carrying a file or at least one link. */
export function isMaterial(m: MaterialMessage): boolean {
  if (m.id.startsWith('pending:') || m.delivery === 'sending' || m.delivery === 'error') return false;
  if (m.deletedAt) return false;
  return hasAttachment(m) || findLinks(m.content).length > 0;
}

const timeOf = (m: MaterialMessage) => {
  const t = Date.parse(m.createdAt);
  return Number.isNaN(t) ? 0 : t;
};

/** One entry per message id, the copy merged last winning; newest first. */
export function mergeMaterials(current: readonly MaterialMessage[], incoming: readonly MaterialMessage[]): MaterialMessage[] {
  const byId = new Map<string, MaterialMessage>();
  for (const m of current) byId.set(m.id, m);
  for (const m of incoming) byId.set(m.id, m);
  return [...byId.values()].filter(isMaterial).sort((a, b) => timeOf(b) - timeOf(a));
}

export type MediaEntry =
  | { key: string; message: MaterialMessage; source: 'attachment'; kind: 'image' | 'video' }
  | { key: string; message: MaterialMessage; source: 'gif'; url: string; label: 'GIF' | 'Стикер' };

export interface LinkEntry {
  key: string;
  message: MaterialMessage;
  url: string;
  host: string;
}

export interface MaterialsTabs {
  media: MediaEntry[];
  voice: MaterialMessage[];
  files: MaterialMessage[];
  links: LinkEntry[];
}

export function hostOf(link: string): string {
  try {
    return new URL(link).hostname.replace(/^www\./i, '');
  } catch {
    return link;
  }
}

/** Sorts the list into tabs; one message may add to several of them. */
export function materialsTabs(items: readonly MaterialMessage[]): MaterialsTabs {
  const tabs: MaterialsTabs = { media: [], voice: [], files: [], links: [] };
  for (const m of items) {
    if (hasAttachment(m)) {
      const kind = attachmentKind(m.attachmentType, m.attachmentName, m.attachmentUrl);
      if (kind === 'image' || kind === 'video') tabs.media.push({ key: `${m.id}:file`, message: m, source: 'attachment', kind });
      else if (kind === 'voice') tabs.voice.push(m);
      else tabs.files.push(m);
    }
    findLinks(m.content).forEach((url, i) => {
      if (isGifMedia(url)) {
        tabs.media.push({ key: `${m.id}:gif:${i}`, message: m, source: 'gif', url, label: url.includes('#sticker') ? 'Стикер' : 'GIF' });
      } else {
        tabs.links.push({ key: `${m.id}:link:${i}`, message: m, url, host: hostOf(url) });
      }
    });
  }
  return tabs;
}

/** How far one press of a tab-row arrow scrolls: 70 % of the row, at least 80 px. */
export function tabScrollStep(rowWidth: number): number {
  return Math.max(80, rowWidth * 0.7);
}

/** Whether there is more than 6 px to scroll to the left and to the right. */
export function tabScrollRoom(scrollLeft: number, scrollWidth: number, clientWidth: number): { back: boolean; forward: boolean } {
  return { back: scrollLeft > 6, forward: scrollWidth - clientWidth - scrollLeft > 6 };
}
