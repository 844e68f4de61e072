import type { UserRow } from '../store/users.js';

export type PushKind = 'dm' | 'mention' | 'call';

type Prefs = Pick<UserRow, 'dnd_enabled' | 'notify_dm' | 'notify_mention' | 'notify_call'>;

const flagOf: Record<PushKind, keyof Prefs> = {
  dm: 'notify_dm',
  mention: 'notify_mention',
  call: 'notify_call',
};

/** Whether the user wants a push of this kind: "do not disturb" silences every kind, whatever the flags say. */
export function pushWanted(prefs: Prefs, kind: PushKind): boolean {
  return prefs.dnd_enabled !== 1 && prefs[flagOf[kind]] === 1;
}
