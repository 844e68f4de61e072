export interface Member {
  id: string;
  username: string;
  displayName?: string | null;
  avatarUrl?: string | null;
}

// Typed labels and the role each becomes; Russian labels first, then the Latin ids themselves.
const ROLE_TYPED: ReadonlyArray<[string, string]> = [
  ['владелец', 'owner'],
  ['админ', 'admin'],
  ['модератор', 'moderator'],
  ['участник', 'member'],
  ['owner', 'owner'],
  ['admin', 'admin'],
  ['moderator', 'moderator'],
  ['member', 'member'],
];

const LATIN_END = '(?![A-Za-z0-9_])';
const ANY_SCRIPT_END = '(?![\\p{L}\\p{Nd}_])';
const escapeRe = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const isLatinWord = (s: string) => /^[\x00-\x7f]*$/.test(s);

/** Turns `@label` and `@username` into role and member tokens; a match must end at a word end. */
export function convertTypedMentions(text: string, members: readonly Member[]): string {
  let out = text;
  for (const [label, role] of ROLE_TYPED) {
    const end = isLatinWord(label) ? LATIN_END : ANY_SCRIPT_END;
    out = out.replace(new RegExp(`@${escapeRe(label)}${end}`, 'gu'), `<@&${role}>`);
  }
  const named = members.filter((m) => m.username).sort((a, b) => b.username.length - a.username.length);
  if (named.length === 0) return out;
  // One pass over all names, longest first, so a token already written is never matched again.
  const byName = new Map<string, string>();
  for (const m of named) if (!byName.has(m.username)) byName.set(m.username, m.id);
  const alternatives = named.map((m) => `${escapeRe(m.username)}${isLatinWord(m.username) ? LATIN_END : ANY_SCRIPT_END}`);
  const pattern = new RegExp(`@(?:${alternatives.map((a) => `(${a})`).join('|')})`, 'gu');
  return out.replace(pattern, (whole: string, ...groups: unknown[]) => {
    const name = groups.slice(0, named.length).find((g) => typeof g === 'string') as string | undefined;
    const id = name === undefined ? undefined : byName.get(name);
    return id === undefined ? whole : `<@${id}>`;
  });
}

export const MAX_MENTION_CANDIDATES = 8;

/** The query typed after `@` right before the caret, lower-cased; null when the caret is not in one. */
export function mentionQuery(text: string, caret: number): string | null {
  const m = /@([^\s<@]*)$/u.exec(text.slice(0, caret));
  return m ? m[1]!.toLowerCase() : null;
}

export function mentionCandidates(query: string, members: readonly Member[]): Member[] {
  const out: Member[] = [];
  for (const m of members) {
    if (out.length >= MAX_MENTION_CANDIDATES) break;
    if (m.username.toLowerCase().includes(query) || (m.displayName ?? '').toLowerCase().includes(query)) out.push(m);
  }
  return out;
}

/**
 * Replaces the `@query` at the caret with `@username ` and puts the caret after the space. With the caret moved back
 * into the word, the rest of the word goes too, so no stray letters are left behind the inserted name.
 */
export function applyMention(text: string, caret: number, member: Member): { text: string; caret: number } {
  const before = text.slice(0, caret);
  const at = before.lastIndexOf('@');
  if (at < 0) return { text, caret };
  const rest = /^[^\s<@]*/u.exec(text.slice(caret))![0];
  const inserted = `@${member.username} `;
  return { text: before.slice(0, at) + inserted + text.slice(caret + rest.length), caret: at + inserted.length };
}
