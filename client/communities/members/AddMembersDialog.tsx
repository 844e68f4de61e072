import type { Community } from '../../core/api/records';
import { useShell } from '../../core/appContext';
import { PickFriendsDialog } from '../../widgets/people/PickFriendsDialog';

/** Friends who are not yet members, ticked and added in one request. */
export function AddMembersDialog({ server, onClose }: { server: Community; onClose: () => void }) {
  const { api, token, store } = useShell();
  const memberIds = new Set((server.members ?? []).map((m) => m.id));
  return (
    <PickFriendsDialog
      candidates={store.friends.value.filter((f) => !memberIds.has(f.id))}
      onClose={onClose}
      onAdd={async (ids) => {
        await api.addServerMembers(server.id, ids, token);
        store.reload();
      }}
    />
  );
}
