import { isEmojiOnly } from './emoji';
import { isGifMedia, isStickerLink } from './gifMedia';

export interface MentionUser {
  username: string;
  displayName?: string | null;
}
export type MentionMap = ReadonlyMap<string, MentionUser> | Readonly<Record<string, MentionUser>>;

export interface MentionChannel {
  id: string;
  name: string;
  serverId?: string;
  type?: string;
}
export type ChannelMap = ReadonlyMap<string, MentionChannel> | Readonly<Record<string, MentionChannel>>;

export type MarkupKind = 'plain' | 'codeBlock' | 'code' | 'bold' | 'italic' | 'strike';

/** One shown piece of a message; every `text` is shown as text, never parsed as markup by the page. */
export type Piece =
  | { kind: MarkupKind; text: string }
  | { kind: 'gif'; url: string; sticker: boolean }
  | { kind: 'link'; url: string }
  | { kind: 'user'; id: string; label: string; known: boolean }
  | { kind: 'channel'; id: string; label: string; channel: MentionChannel | null }
  | { kind: 'role'; id: string; label: string };

export const UNKNOWN_USER = 'неизвестный';
export const DELETED_CHANNEL = 'удаленный-канал';

export const ROLE_LABELS: Readonly<Record<string, string>> = {
  owner: 'владелец',
  admin: 'админ',
  moderator: 'модератор',
  member: 'участник',
};

// Left to right: a link (to the next white space), a role, a user or a channel mention.
const TOKEN = /(https?:\/\/\S+)|<@&([A-Za-z0-9_-]+)>|<@([A-Za-z0-9_-]+)>|<#([A-Za-z0-9_-]+)>/g;
// At one position the first form in this order wins; none nests.
const MARKUP = /```([\s\S]*?)```|`([^`\n]+)`|\*\*([^*]+?)\*\*|\*([^*]+?)\*|~~([^~]+?)~~/g;
const MARKUP_KINDS: MarkupKind[] = ['codeBlock', 'code', 'bold', 'italic', 'strike'];

function lookup<T>(map: ReadonlyMap<string, T> | Readonly<Record<string, T>> | undefined, id: string): T | undefined {
  if (!map) return undefined;
  if (map instanceof Map) return map.get(id);
  return Object.prototype.hasOwnProperty.call(map, id) ? (map as Record<string, T>)[id] : undefined;
}

/** Markup of the text between tokens; a code block drops its first line (the language tag) when it has several. */
export function splitMarkup(text: string): Array<{ kind: MarkupKind; text: string }> {
  const out: Array<{ kind: MarkupKind; text: string }> = [];
  let at = 0;
  for (const m of text.matchAll(MARKUP)) {
    const start = m.index ?? 0;
    if (start > at) out.push({ kind: 'plain', text: text.slice(at, start) });
    const group = m.findIndex((g, i) => i > 0 && g !== undefined);
    const kind = MARKUP_KINDS[group - 1]!;
    let inner = m[group]!;
    if (kind === 'codeBlock') {
      const nl = inner.indexOf('\n');
      if (nl >= 0) inner = inner.slice(nl + 1);
    }
    out.push({ kind, text: inner });
    at = start + m[0].length;
  }
  if (at < text.length) out.push({ kind: 'plain', text: text.slice(at) });
  return out;
}

function userPiece(id: string, mentions: MentionMap | undefined): Piece {
  const u = lookup(mentions, id);
  const name = u ? (u.displayName ? u.displayName : u.username) : UNKNOWN_USER;
  return { kind: 'user', id, label: `@${name}`, known: Boolean(u) };
}

function channelPiece(id: string, channels: ChannelMap | undefined): Piece {
  const c = lookup(channels, id) ?? null;
  return { kind: 'channel', id, label: `#${c ? c.name : DELETED_CHANNEL}`, channel: c };
}

/** The shown pieces of a message text, in order. */
export function textPieces(text: string, mentions?: MentionMap, channels?: ChannelMap): Piece[] {
  const out: Piece[] = [];
  const between = (s: string) => {
    if (s) out.push(...splitMarkup(s));
  };
  let at = 0;
  for (const m of text.matchAll(TOKEN)) {
    const start = m.index ?? 0;
    between(text.slice(at, start));
    at = start + m[0].length;
    if (m[1] !== undefined) {
      const url = m[1];
      out.push(isGifMedia(url) ? { kind: 'gif', url, sticker: isStickerLink(url) } : { kind: 'link', url });
    } else if (m[2] !== undefined) {
      out.push({ kind: 'role', id: m[2], label: `@${ROLE_LABELS[m[2]] ?? m[2]}` });
    } else if (m[3] !== undefined) {
      out.push(userPiece(m[3], mentions));
    } else {
      out.push(channelPiece(m[4]!, channels));
    }
  }
  between(text.slice(at));
  return out;
}

export interface RenderedText {
  /** Emoji in the plain parts are drawn large. */
  large: boolean;
  pieces: Piece[];
}

export function renderText(text: string, mentions?: MentionMap, channels?: ChannelMap): RenderedText {
  return { large: isEmojiOnly(text), pieces: textPieces(text, mentions, channels) };
}
