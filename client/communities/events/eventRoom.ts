import { showAlert } from '../../ui/promptService';

/**
 * The one way an event's card enters or leaves its voice room. Rooms are the call controller's, which this
 * edition does not run yet (the service has no `voice_join` to answer either), so for now the person is told
 * plainly instead of a button that silently does nothing.
 */
export const VOICE_ROOMS_LATER = 'Голосовые комнаты появятся вместе со звонками';

export interface RoomEntry {
  communityId: string;
  roomId: string;
  /** The shown name of the room: its name, or the event's title when the room is gone. */
  label: string;
}

export async function enterEventRoom(_entry: RoomEntry): Promise<void> {
  await showAlert(VOICE_ROOMS_LATER);
}

export async function leaveEventRoom(): Promise<void> {
  await showAlert(VOICE_ROOMS_LATER);
}
