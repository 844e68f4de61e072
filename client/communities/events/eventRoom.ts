import { useVoice } from '../../calls/voiceContext';

/**
 * The one seam between meetings and voice rooms: every "Войти" and "Выйти" of an event (its card on the
 * "Голосовые" page and the home screen's "Сегодня") goes through the call controller here, which reports its
 * own failures (no WebRTC in this window, a refusal of the service).
 */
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
  const voice = useVoice();
  return {
    enter: async (entry) => {
      await voice.joinChannel(entry.roomId, entry.label);
    },
    leave: async () => {
      voice.leave();
    },
    isIn: (roomId) => voice.voiceChannelId.value === roomId,
  };
}
