import type { SoundKind } from './clientStore';

type Player = (kind: SoundKind) => void;
let player: Player = () => undefined;

/** The one place where the store asks for the notification sound; the notifications feature installs the player. */
export function playNotificationSound(kind: SoundKind): void {
  try {
    player(kind);
  } catch {
    /* a sound that cannot play is not an error for the user */
  }
}

export function setNotificationSoundPlayer(next: Player): void {
  player = next;
}
