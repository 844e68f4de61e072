import { useMemo, useState } from 'preact/hooks';
import type { GroupMessage, User } from '../core/api/records';
import { useShell } from '../core/appContext';
import { ProfileAvatarButton, ProfileNameButton } from '../widgets/profile/ProfileAvatarButton';
import { Avatar } from '../ui/Avatar';
import { requestConfirmation } from '../ui/confirmService';
import { Icon } from '../ui/icons/Icon';
import { Modal } from '../ui/Modal';
import { showAlert } from '../ui/promptService';
import { useNarrow } from '../ui/useMediaQuery';
import { useUploadQueue } from '../widgets/attachments';
import { groupAdapter } from './group/groupAdapter';
import { GroupInfo } from './group/GroupInfo';
import { groupOnScreen, membersLabel } from './group/groupRules';
import { SideNav } from './list/SideNav';
import { loadWholeHistory, rememberedLoad } from './materials/wholeHistory';
import { ConversationView } from './view/ConversationView';
import './DirectConversation.css';
import './group/group.css';

export const GROUP_GONE_TEXT = 'Групповой чат не найден или вы больше не участник.';

/** One group conversation: the shared conversation view with the group's header and its info panel. */
export function GroupConversation({ groupId }: { groupId: string }) {
  const { gate, store, api, token, resolveUrl, router } = useShell();
  const me = gate.user.value!;
  const narrow = useNarrow();
  const { group, gone } = groupOnScreen(groupId, store.groupDms.value, store.groupsSettled.value);

  const adapter = useMemo(
    () =>
      groupAdapter(groupId, {
        me,
        store,
        api,
        token,
        ask: (q) => requestConfirmation(q, { confirmLabel: 'Удалить', danger: true }),
        alert: (text) => void showAlert(text),
      }),
    [groupId, store, token],
  );
  const uploads = useUploadQueue(resolveUrl, token);
  // Read once while the group stays open, however often the sheet or panel with the materials opens.
  const wholeHistory = useMemo(
    () => rememberedLoad(() => loadWholeHistory((before) => api.getGroupDmMessages(groupId, 100, before, token))),
    [groupId, token],
  );
  const [loaded, setLoaded] = useState<GroupMessage[]>([]);
  const [sheet, setSheet] = useState(false);

  if (gone) {
    const note = (
      <div class="empty-note group-gone" data-testid="group-gone">
        {GROUP_GONE_TEXT}
      </div>
    );
    if (narrow) {
      // The narrow screen has no side navigation: without this button the note would be a dead end.
      return (
        <div class="conversation-page conversation-page--narrow">
          <header class="conversation__head">
            <button type="button" class="icon-button" aria-label="Назад" title="Назад" onClick={() => router.navigate('/messages')}>
              <Icon name="chevronRight" style={{ transform: 'rotate(180deg)' }} />
            </button>
          </header>
          {note}
        </div>
      );
    }
    return (
      <div class="conversation-page">
        <aside class="conversation-page__nav">
          <SideNav activeTab="groups" />
        </aside>
        <main class="conversation-page__main">{note}</main>
      </div>
    );
  }

  const name = group?.name ?? 'Групповой чат';
  const members = group?.members ?? [];
  const avatar = <Avatar name={name} src={group?.avatarUrl ? resolveUrl(group.avatarUrl) : null} size={40} />;
  const header = (
    <header class="conversation__head">
      {narrow && (
        <button type="button" class="icon-button" aria-label="Назад" title="Назад" onClick={() => router.navigate('/messages')}>
          <Icon name="chevronRight" style={{ transform: 'rotate(180deg)' }} />
        </button>
      )}
      {narrow ? (
        <button type="button" class="avatar-button" aria-label="Сведения о группе" onClick={() => setSheet(true)}>
          {avatar}
        </button>
      ) : (
        avatar
      )}
      <div class="conversation__who">
        <b data-testid="group-name">{name}</b>
        <span data-testid="group-count">{membersLabel(members.length)}</span>
      </div>
    </header>
  );

  const senderOf = (m: GroupMessage): User => members.find((u) => u.id === m.senderId) ?? m.sender ?? { id: m.senderId, username: 'Пользователь' };
  const view = (
    <ConversationView<GroupMessage>
      adapter={adapter}
      header={header}
      partnerName={name}
      placeholder={`Сообщение в «${group ? group.name : 'группу'}»`}
      nameOf={(u) => (u?.id === me.id ? store.nameOf(me) : u ? store.nameOf(u as User) : '')}
      knownUsers={members}
      token={token}
      resolveUrl={resolveUrl}
      uploads={uploads}
      encryptFiles={false}
      emptyText="Напишите первое сообщение группе 👋"
      onMessages={setLoaded}
      renderSender={(m) => {
        const u = senderOf(m);
        return (
          <div class="msg__sender">
            <ProfileAvatarButton user={u} size={32} online={store.onlineIds.value.has(u.id)} />
            <ProfileNameButton user={u} class="msg__sender-name" />
          </div>
        );
      }}
    />
  );
  const info = group && <GroupInfo group={group} messages={loaded} loadAll={wholeHistory} />;
  if (narrow) {
    return (
      <div class="conversation-page conversation-page--narrow">
        {view}
        {sheet && info && (
          <Modal title="Сведения" onClose={() => setSheet(false)}>
            <div class="group-sheet">{info}</div>
          </Modal>
        )}
      </div>
    );
  }
  return (
    <div class="conversation-page group-page">
      <aside class="conversation-page__nav">
        <SideNav activeTab="groups" />
      </aside>
      <main class="conversation-page__main">{view}</main>
      <aside class="group-page__info">{info}</aside>
    </div>
  );
}
