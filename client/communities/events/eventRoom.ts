import { useShell } from '../../core/appContext';
import { showAlert } from '../../ui/promptService';

/**
 * The one seam between meetings and voice rooms: every "Войти" and "Выйти" of an event (its card on the
 * "Голосовые" page and the home screen's "Сегодня") goes through it. Rooms belong to the call controller,
 * which this edition does not run yet, and the service has no `voice_join` to answer, so for now entering says
 * so plainly rather than offering a button that silently does nothing.
 */
export const VOICE_ROOMS_LATER = 'Голосовые комнаты появятся вместе со звонками';

export interface RoomEntry {
  communityId: string;
  roomId: string;
  /** The shown name of the room: its name, or the event's title when the room is gone. */
  label: string;
}

export interface EventRoom {
  enter(entry: RoomEntry): Promise<void>;
  leave(): Promise<void>;
  /** Whether the signed-in user sits in that room now. */
  isIn(roomId: string): boolean;
}

export function useEventRoom(): EventRoom {
  const { store, gate } = useShell();
  const me = gate.user.value?.id ?? '';
  return {
    enter: async () => {
      await showAlert(VOICE_ROOMS_LATER);
    },
    leave: async () => {
      await showAlert(VOICE_ROOMS_LATER);
    },
    isIn: (roomId) => store.voiceChannelOf(me) === roomId,
  };
}
