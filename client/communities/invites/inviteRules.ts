/** Use limits an invite may be created with; 0 is no limit. */
export const USE_LIMITS: ReadonlyArray<{ value: number; label: string }> = [
  { value: 0, label: 'Без ограничений' },
  { value: 1, label: '1 использование' },
  { value: 5, label: '5 использований' },
  { value: 10, label: '10 использований' },
  { value: 25, label: '25 использований' },
  { value: 50, label: '50 использований' },
  { value: 100, label: '100 использований' },
];

/** Lifetimes an invite may be created with, in seconds; 0 is never expiring. */
export const EXPIRIES: ReadonlyArray<{ value: number; label: string }> = [
  { value: 0, label: 'Никогда' },
  { value: 1800, label: '30 минут' },
  { value: 3600, label: '1 час' },
  { value: 21600, label: '6 часов' },
  { value: 43200, label: '12 часов' },
  { value: 86400, label: '24 часа' },
  { value: 604800, label: '7 дней' },
];

/** The code shown when creating an invite failed; it makes no link. */
export const NO_CODE = '—';

/** The path of the client's join route inside an invite link. */
export function joinPath(code: string): string {
  return `/join/${encodeURIComponent(code)}`;
}

/** The link of an invite: the service origin, the fragment marker and the join route. Null without a usable code. */
export function inviteLinkOf(origin: string, code: string | null): string | null {
  if (!code || code === NO_CODE) return null;
  return `${origin.replace(/\/+$/, '')}/#${joinPath(code)}`;
}

// `join` or `invite`, a slash, then the code up to the next slash, query or fragment.
const CODE_IN_LINK = /(?:join|invite)\/([^/?#]+)/;

/** The invite code in what a person pasted: the code of a link, else the whole trimmed text. */
export function codeFromInviteText(text: string): string {
  const trimmed = text.trim();
  const m = CODE_IN_LINK.exec(trimmed);
  return m ? m[1] : trimmed;
}
