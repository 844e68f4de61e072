import type { Channel } from '../../core/api/records';
import { useShell } from '../../core/appContext';
import { requestConfirmation } from '../../ui/confirmService';

export interface RoomManagement {
  create(name: string): Promise<boolean>;
  rename(room: Channel, name: string): Promise<boolean>;
  remove(room: Channel): Promise<void>;
}

/** Creating, renaming and deleting a community's voice rooms; each success reloads the community lists. */
export function useRoomManagement(serverId: string): RoomManagement {
  const { api, token, store } = useShell();
  const attempt = async (request: () => Promise<unknown>) => {
    try {
      await request();
    } catch {
      return false;
    }
    await store.loadServers();
    return true;
  };
  return {
    create: (name) => attempt(() => api.createChannel(serverId, name, 'voice', undefined, undefined, token)),
    rename: (room, name) => attempt(() => api.renameChannel(room.id, name, token)),
    async remove(room) {
      const question = `Удалить голосовую комнату «${room.name}»?`;
      if (!(await requestConfirmation(question, { confirmLabel: 'Удалить', danger: true }))) return;
      await attempt(() => api.deleteChannel(room.id, token));
    },
  };
}
