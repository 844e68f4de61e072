import { useState } from 'preact/hooks';
import type { GroupConversation, GroupMessage } from '../../core/api/records';
import { useShell } from '../../core/appContext';
import { ProfileAvatarButton, ProfileNameButton } from '../../widgets/profile/ProfileAvatarButton';
import { Avatar } from '../../ui/Avatar';
import { requestConfirmation } from '../../ui/confirmService';
import { showAlert } from '../../ui/promptService';
import { MaterialsPanel } from '../materials/MaterialsPanel';
import { AddMembersModal, GroupSettingsModal } from './GroupManageModals';
import { GROUP_MAX_MEMBERS, membersLabel } from './groupRules';

const errorText = (e: unknown, fallback: string) => (e as { message?: string })?.message || fallback;

/** The group's card beside the conversation: its members, the owner's management and the chat's materials. */
export function GroupInfo({
  group,
  messages,
  loadAll,
}: {
  group: GroupConversation;
  messages: GroupMessage[];
  /** The whole history for the materials, kept by the screen while the group stays open. */
  loadAll: () => Promise<GroupMessage[]>;
}) {
  const { gate, store, api, token, router, resolveUrl } = useShell();
  const me = gate.user.value!;
  const owner = group.ownerId === me.id;
  const [modal, setModal] = useState<'add' | 'settings' | null>(null);

  async function manage(question: string, confirmLabel: string, work: () => Promise<void>, fallback: string, after?: () => void) {
    if (!(await requestConfirmation(question, { confirmLabel, danger: true }))) return;
    try {
      await work();
    } catch (e) {
      void showAlert(errorText(e, fallback));
      return;
    }
    await store.reloadGroupDms();
    after?.();
  }
  const toList = () => router.navigate('/messages?tab=groups');

  return (
    <div class="group-info" data-testid="group-info">
      <div class="group-info__head">
        <Avatar name={group.name} src={group.avatarUrl ? resolveUrl(group.avatarUrl) : null} size={64} />
        <b data-testid="group-info-name">{group.name}</b>
        <span>{membersLabel(group.members.length)}</span>
        {owner && (
          <button type="button" class="btn btn--ghost btn--small" onClick={() => setModal('settings')}>
            Настройки
          </button>
        )}
      </div>
      <section class="group-info__section">
        <div class="group-info__title">
          Участники
          {owner && group.members.length < GROUP_MAX_MEMBERS && (
            <button type="button" class="btn btn--ghost btn--small" onClick={() => setModal('add')}>
              Добавить
            </button>
          )}
        </div>
        <ul class="group-members">
          {group.members.map((u) => (
            <li key={u.id} class="group-members__row" data-testid="group-member">
              <ProfileAvatarButton user={u} size={32} online={store.onlineIds.value.has(u.id)} />
              <ProfileNameButton user={u} />
              {u.id === group.ownerId && <small class="group-members__owner">создатель</small>}
              {owner && u.id !== me.id && (
                <button
                  type="button"
                  class="btn btn--ghost btn--small group-members__remove"
                  aria-label={`Удалить ${store.nameOf(u)}`}
                  onClick={() => void manage('Удалить участника?', 'Удалить', () => api.removeGroupDmMember(group.id, u.id, token), 'Ошибка')}
                >
                  Удалить
                </button>
              )}
            </li>
          ))}
        </ul>
      </section>
      <div class="group-info__actions">
        <button
          type="button"
          class="btn btn--ghost"
          onClick={() => void manage(`Выйти из группы «${group.name}»?`, 'Выйти', () => api.leaveGroupDm(group.id, token), 'Не удалось выйти из группы', toList)}
        >
          Выйти из группы
        </button>
        {owner && (
          <button
            type="button"
            class="btn btn--danger"
            onClick={() => void manage(`Удалить группу «${group.name}» навсегда?`, 'Удалить', () => api.deleteGroupDm(group.id, token), 'Не удалось удалить группу', toList)}
          >
            Удалить группу
          </button>
        )}
      </div>
      <section class="group-info__section">
        <MaterialsPanel
          conversationKey={`group:${group.id}`}
          messages={messages}
          loadAll={loadAll}
          resolveUrl={resolveUrl}
        />
      </section>
      {modal === 'add' && <AddMembersModal group={group} onClose={() => setModal(null)} />}
      {modal === 'settings' && <GroupSettingsModal group={group} onClose={() => setModal(null)} />}
    </div>
  );
}
