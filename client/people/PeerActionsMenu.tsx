import { useCallback, useRef, useState } from 'preact/hooks';
import type { User } from '../core/api/records';
import { useShell } from '../core/shell/context';
import { useOutsideClose } from '../core/shell/useOutsideClose';
import { requestConfirmation } from '../ui/confirmService';
import { Icon } from '../ui/icons/Icon';
import { requestText, showAlert } from '../ui/promptService';
import { blockAsked, deleteConversationAsked, removeFriendAsked, reportAsked, type RelationDeps } from './relationActions';

/** "Ещё" in a direct conversation's header: profile, favourite, report, delete the conversation, unfriend and block. */
export function PeerActionsMenu({ peer }: { peer: User }) {
  const { store, api, token, router, openUserProfile } = useShell();
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const close = useCallback(() => setOpen(false), []);
  useOutsideClose(box, open, close);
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
  const choose = (run: () => unknown) => () => {
    setOpen(false);
    void run();
  };

  return (
    <div class="topbar__menu-anchor" ref={box}>
      <button type="button" class="icon-button" title="Ещё" aria-label="Ещё" aria-expanded={open} onClick={() => setOpen(!open)}>
        <Icon name="more" />
      </button>
      {open && (
        <div class="popover" role="menu" aria-label="Действия с пользователем">
          <button type="button" role="menuitem" class="menu-item" onClick={choose(() => openUserProfile(peer))}>
            Профиль
          </button>
          {friend && (
            <button type="button" role="menuitem" class="menu-item" onClick={choose(() => store.toggleFavorite(peer.id))}>
              {favourite ? 'Убрать из избранного' : 'В избранное'}
            </button>
          )}
          <button type="button" role="menuitem" class="menu-item" onClick={choose(() => reportAsked(deps, peer, name))}>
            Пожаловаться
          </button>
          <button
            type="button"
            role="menuitem"
            class="menu-item menu-item--danger"
            onClick={choose(async () => {
              if (await deleteConversationAsked(deps, peer, name)) router.navigate('/messages');
            })}
          >
            Удалить переписку
          </button>
          {friend && (
            <button
              type="button"
              role="menuitem"
              class="menu-item menu-item--danger"
              onClick={choose(async () => {
                const question = `Удалить ${name} из друзей? Переписка тоже будет удалена у обоих.`;
                if (await removeFriendAsked(deps, peer, question)) router.navigate('/messages');
              })}
            >
              Удалить из друзей
            </button>
          )}
          <button
            type="button"
            role="menuitem"
            class="menu-item menu-item--danger"
            onClick={choose(async () => {
              if (await blockAsked(deps, peer, name)) router.navigate('/messages');
            })}
          >
            Заблокировать
          </button>
        </div>
      )}
    </div>
  );
}
