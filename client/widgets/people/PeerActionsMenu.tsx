import type { User } from '../../core/api/records';
import { useShell } from '../../core/appContext';
import { requestConfirmation } from '../../ui/confirmService';
import { ActionsMenu, type ActionItem } from '../../ui/ActionsMenu';
import { requestText, showAlert } from '../../ui/promptService';
import { blockAsked, deleteConversationAsked, removeFriendAsked, reportAsked, type RelationDeps } from './relationActions';

/** "Ещё" in a direct conversation's header: profile, favourite, report, delete the conversation, unfriend and block. */
export function PeerActionsMenu({ peer }: { peer: User }) {
  const { store, api, token, router, openUserProfile } = useShell();
  const friend = store.friends.value.some((f) => f.id === peer.id);
  const favourite = store.favorites.value.has(peer.id);
  const name = store.nameOf(peer);
  const deps: RelationDeps = {
    api,
    token,
    removeFriend: (id) => store.removeFriend(id),
    deleteConversation: (id) => store.deleteDmConversation(id),
    confirm: requestConfirmation,
    prompt: requestText,
    alert: showAlert,
  };
  /** Leaves the conversation's page once the peer is gone from it. */
  const thenLeave = (asked: () => Promise<boolean>) => async () => {
    if (await asked()) router.navigate('/messages');
  };
  const items: Array<ActionItem | false> = [
    { label: 'Профиль', run: () => openUserProfile(peer) },
    friend && { label: favourite ? 'Убрать из избранного' : 'В избранное', run: () => store.toggleFavorite(peer.id) },
    { label: 'Пожаловаться', run: () => reportAsked(deps, peer, name) },
    { label: 'Удалить переписку', danger: true, run: thenLeave(() => deleteConversationAsked(deps, peer, name)) },
    friend && {
      label: 'Удалить из друзей',
      danger: true,
      run: thenLeave(() => removeFriendAsked(deps, peer, `Удалить ${name} из друзей? Переписка тоже будет удалена у обоих.`)),
    },
    { label: 'Заблокировать', danger: true, run: thenLeave(() => blockAsked(deps, peer, name)) },
  ];
  return <ActionsMenu label="Ещё" menuLabel="Действия с пользователем" class="topbar__menu-anchor" iconSize={20} items={items} />;
}
