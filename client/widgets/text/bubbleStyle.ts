import { isEmojiOnly } from './emoji';
import { isGifOnly, isStickerOnly } from './gifMedia';
import type { MentionUser } from './pieces';

/** The compact style of a bubble that holds only a sticker, a GIF or emoji (and no attachment or reply). */
export function bubbleStyle(text: string, hasAttachmentOrReply: boolean): string {
  if (hasAttachmentOrReply) return '';
  if (isStickerOnly(text)) return ' bubble--sticker';
  if (isGifOnly(text)) return ' bubble--gif';
  if (isEmojiOnly(text)) return ' bubble--emoji';
  return '';
}

/** The mention map of a conversation from the users it knows; the first copy of a user wins. */
export function conversationMentions(users: ReadonlyArray<({ id: string } & MentionUser) | null | undefined>): Map<string, MentionUser> {
  const map = new Map<string, MentionUser>();
  for (const u of users) if (u && u.id && !map.has(u.id)) map.set(u.id, { username: u.username, displayName: u.displayName });
  return map;
}
