import { emojiImagePath, isEmojiOnly, splitEmoji } from './emoji';
import { isGifMedia, isStickerLink } from './gifMedia';
import { remembered } from './remembered';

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

/** The shown label of a user mention. */
export function userLabel(id: string, mentions: MentionMap | undefined): string {
  const u = lookup(mentions, id);
  return `@${u ? (u.displayName ? u.displayName : u.username) : UNKNOWN_USER}`;
}

/** The channel of a channel mention, null when it is not in the map. */
export function mentionedChannel(id: string, channels: ChannelMap | undefined): MentionChannel | null {
  return lookup(channels, id) ?? null;
}

export const channelLabel = (channel: MentionChannel | null): string => `#${channel ? channel.name : DELETED_CHANNEL}`;

function userPiece(id: string, mentions: MentionMap | undefined): Piece {
  return { kind: 'user', id, label: userLabel(id, mentions), known: lookup(mentions, id) !== undefined };
}

function channelPiece(id: string, channels: ChannelMap | undefined): Piece {
  const c = mentionedChannel(id, channels);
  return { kind: 'channel', id, label: channelLabel(c), channel: c };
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

/** An emoji of a text with the name of its image. */
export interface EmojiRun {
  emoji: string;
  path: string;
}

/**
 * A piece as the text alone decides it, for drawing: text that gets emoji pictures (plain, bold, italic, strike)
 * comes split into text and emoji; mentions keep their ids and are named when drawn, from the maps of that moment.
 */
export type ParsedPiece =
  | { kind: 'plain' | 'bold' | 'italic' | 'strike'; runs: ReadonlyArray<string | EmojiRun> }
  | { kind: 'codeBlock' | 'code'; text: string }
  | { kind: 'gif'; url: string; sticker: boolean }
  | { kind: 'link'; url: string }
  | { kind: 'user'; id: string }
  | { kind: 'channel'; id: string }
  | { kind: 'role'; label: string };

export interface ParsedText {
  large: boolean;
  pieces: readonly ParsedPiece[];
}

function parsedPiece(p: Piece): ParsedPiece {
  switch (p.kind) {
    case 'code':
    case 'codeBlock':
      return { kind: p.kind, text: p.text };
    case 'gif':
    case 'link':
      return p;
    case 'user':
    case 'channel':
      return { kind: p.kind, id: p.id };
    case 'role':
      return { kind: 'role', label: p.label };
    default:
      return { kind: p.kind, runs: splitEmoji(p.text).map((e) => (e.kind === 'emoji' ? { emoji: e.text, path: emojiImagePath(e.text) } : e.text)) };
  }
}

// A history draws the same texts again and again (every row that re-renders, every screen opened again): each is
// parsed once; a text is a key as it is.
/** The pieces of a text for drawing, parsed once per text. */
export const parseText: (text: string) => ParsedText = remembered(5000, (text) => ({
  large: isEmojiOnly(text),
  pieces: textPieces(text).map(parsedPiece),
}));
