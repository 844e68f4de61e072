import { useState } from 'preact/hooks';
import type { Community, Member, MemberRole } from '../../core/api/records';
import { useShell } from '../../core/appContext';
import { messageOf } from '../../core/transport/apiError';
import { presenceLine } from '../../widgets/profile/presenceLine';
import { ProfileCard } from '../../widgets/profile/ProfileCard';
import { ActionsMenu } from '../../ui/ActionsMenu';
import { Avatar } from '../../ui/Avatar';
import { requestConfirmation } from '../../ui/confirmService';
import { Icon } from '../../ui/icons/Icon';
import { showAlert } from '../../ui/promptService';
import { useCommunityFrame } from '../communityContext';
import { SectionFrame } from '../SectionFrame';
import { isManager, shownRole } from '../standing';
import { AddMembersDialog } from './AddMembersDialog';
import { memberCountLine, memberMenu, orderedMembers, roleCounts, ROLES, type MemberAction, type MenuEntry } from './memberRules';
import { ModerationDialog, type Punishment } from './ModerationDialog';
import './members.css';

/** The community's members with roles and presence, the row menus for role changes and moderation, and adding friends. */
export function MembersTab() {
  const { api, token, store, gate, resolveUrl } = useShell();
  const { server } = useCommunityFrame();
  const viewer = gate.user.value!;
  const manager = isManager(server, viewer);
  const [query, setQuery] = useState('');
  const [adding, setAdding] = useState(false);
  const [profile, setProfile] = useState<Member | null>(null);
  const [punishing, setPunishing] = useState<{ member: Member; kind: Punishment } | null>(null);
  const online = store.onlineIds.value;
  const members = server.members ?? [];
  const shown = orderedMembers(server, query, store.nameOf);
  const present = members.filter((m) => online.has(m.id)).length;

  /** A member change: on success everything reloads; a failure is told in an alert. */
  const change = async (work: () => Promise<void>) => {
    try {
      await work();
      store.reload();
    } catch (e) {
      void showAlert(messageOf(e, 'Ошибка'));
    }
  };

  const choose = async (member: Member, action: MemberAction) => {
    const setRole = (role: MemberRole) =>
      api.setMemberRole(server.id, member.id, role, token).then(
        () => store.reload(),
        () => undefined, // a refused role change shows nothing; the list stays as it was
      );
    switch (action) {
      case 'admin':
      case 'moderator':
      case 'member':
        return setRole(action);
      case 'transfer':
        if (!(await requestConfirmation('Передать права владельца? Вы станете администратором.', { confirmLabel: 'Передать', danger: true }))) return;
        return change(() => api.transferServerOwner(server.id, member.id, token));
      case 'remove':
        if (!(await requestConfirmation('Удалить участника из сообщества?', { confirmLabel: 'Удалить', danger: true }))) return;
        return change(() => api.removeServerMember(server.id, member.id, token));
      case 'unmute':
        return change(() => api.unmuteServerMember(server.id, member.id, token));
      case 'mute':
      case 'kick':
      case 'ban':
        setPunishing({ member, kind: action });
    }
  };

  const punish = async (member: Member, kind: Punishment, reason: string, minutes: number | undefined) => {
    if (kind === 'mute') await api.muteServerMember(server.id, member.id, reason, minutes, token);
    else if (kind === 'ban') await api.banServerMember(server.id, member.id, reason, minutes, token);
    else await api.kickServerMember(server.id, member.id, reason, token);
  };

  return (
    <SectionFrame right={<RolesPanel server={server} />}>
      <div class="members" data-testid="members">
        <header class="members__head">
          <div>
            <h2>Участники</h2>
            <p class="members__sub">Люди и роли {server.name}</p>
          </div>
          {manager && (
            <button type="button" class="btn btn--primary" onClick={() => setAdding(true)}>
              <Icon name="userPlus" size={16} />
              Добавить
            </button>
          )}
        </header>
        <input
          class="input"
          type="search"
          placeholder="Найти участника"
          aria-label="Найти участника"
          value={query}
          onInput={(e) => setQuery(e.currentTarget.value)}
        />
        <p class="members__count" data-testid="members-count">
          {memberCountLine(members.length, present)}
        </p>
        <ul class="members__list">
          {shown.map((m) => (
            <MemberRow
              key={m.id}
              server={server}
              member={m}
              name={store.nameOf(m)}
              src={m.avatarUrl ? resolveUrl(m.avatarUrl) : null}
              online={online.has(m.id)}
              line={presenceLine(store, m)}
              menu={memberMenu(server, viewer, m)}
              onOpen={() => setProfile(m)}
              onChoose={(a) => void choose(m, a)}
            />
          ))}
        </ul>
      </div>
      {adding && <AddMembersDialog server={server} onClose={() => setAdding(false)} />}
      {profile && <ProfileCard user={profile} avatarSize={72} onClose={() => setProfile(null)} />}
      {punishing && (
        <ModerationDialog
          member={punishing.member}
          name={store.nameOf(punishing.member)}
          src={punishing.member.avatarUrl ? resolveUrl(punishing.member.avatarUrl) : null}
          kind={punishing.kind}
          onCancel={() => setPunishing(null)}
          onConfirm={async (reason, minutes) => {
            const { member, kind } = punishing;
            await change(() => punish(member, kind, reason, minutes));
            setPunishing(null);
          }}
        />
      )}
    </SectionFrame>
  );
}

function MemberRow({
  server,
  member,
  name,
  src,
  online,
  line,
  menu,
  onOpen,
  onChoose,
}: {
  server: Community;
  member: Member;
  name: string;
  src: string | null;
  online: boolean;
  line: string;
  menu: MenuEntry[];
  onOpen: () => void;
  onChoose: (a: MemberAction) => void;
}) {
  const role = shownRole(server, member);
  const badge = ROLES[role].badge;
  return (
    <li class="member-row" data-testid="member-row" data-member={member.id}>
      <button type="button" class="member-row__main" onClick={onOpen}>
        <Avatar name={name} src={src} size={40} online={online} />
        <span class="member-row__text">
          <span class="member-row__name">
            {name}
            {badge && <span class={`role-badge role-badge--${role}`}>{badge}</span>}
          </span>
          <span class="member-row__line">{line}</span>
        </span>
      </button>
      {menu.length > 0 && (
        <ActionsMenu
          label={`Действия с участником ${name}`}
          class="member-row__menu"
          listClass="member-menu"
          items={menu.map((e) => ({ key: e.action, label: e.label, danger: e.danger, separated: e.separated, run: () => onChoose(e.action) }))}
        />
      )}
    </li>
  );
}

const CARD_ORDER: MemberRole[] = ['owner', 'admin', 'moderator', 'member'];

function RolesPanel({ server }: { server: Community }) {
  const counts = roleCounts(server);
  return (
    <div class="roles-panel" data-testid="roles-panel">
      <h3>Роли и доступы</h3>
      {CARD_ORDER.map((role) => (
        <div key={role} class={`role-card role-card--${role}`}>
          <div class="role-card__head">
            <span class="role-card__name">{ROLES[role].card}</span>
            <span class="role-card__count">{counts[role]}</span>
          </div>
          <p class="role-card__text">{ROLES[role].description}</p>
        </div>
      ))}
      <p class="empty-note">Кастомные роли и тонкие права — на будущее</p>
    </div>
  );
}
