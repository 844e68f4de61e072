import type { Community } from '../core/api/records';
import { useShell } from '../core/appContext';
import { Avatar } from '../ui/Avatar';
import { avatarColor } from '../ui/avatarColor';
import { plural } from '../ui/dates';
import { Icon } from '../ui/icons/Icon';
import { cardKeys } from '../ui/cardKeys';
import { shownMembers } from './standing';
import { displayNameOf } from '../ui/displayName';

export function memberCount(n: number): string {
  return `${n} ${plural(n, 'участник', 'участника', 'участников')}`;
}

function MemberFaces({ server, size }: { server: Community; size: number }) {
  const { resolveUrl } = useShell();
  const { shown, rest } = shownMembers(server);
  return (
    <span class="community-card__faces">
      {shown.map((m) => (
        <Avatar key={m.id} name={displayNameOf(m)} src={m.avatarUrl ? resolveUrl(m.avatarUrl) : null} size={size} />
      ))}
      {rest > 0 && <span class="community-card__rest">+{rest}</span>}
    </span>
  );
}

/** A community in the wide directory: cover, accent, counts, faces and the way in. */
export function WideCommunityCard({ server, owned }: { server: Community; owned: boolean }) {
  const { resolveUrl } = useShell();
  const members = server.members?.length ?? 0;
  const channels = server.channels?.length ?? 0;
  return (
    <article
      class="community-card"
      data-testid="community-card"
      style={{
        '--community-accent': avatarColor(server.name),
        backgroundImage: server.bannerUrl ? `url("${resolveUrl(server.bannerUrl)}")` : undefined,
      }}
    >
      <div class="community-card__shade">
        <Avatar name={server.name} src={server.avatarUrl ? resolveUrl(server.avatarUrl) : null} size={56} />
        <div class="community-card__body">
          <h3 class="community-card__name">
            {server.name}
            {owned && <span class="tag tag--accent">управляю</span>}
          </h3>
          <p class="community-card__meta">
            {memberCount(members)} · {channels} {plural(channels, 'канал', 'канала', 'каналов')}
          </p>
          <MemberFaces server={server} size={26} />
        </div>
        <a class="btn btn--primary btn--small" href={`#/communities/${server.id}`}>
          Открыть
        </a>
      </div>
    </article>
  );
}

/** A community in the narrow directory: the whole card opens it; the star keeps it among favourites. */
export function NarrowCommunityCard({
  server,
  owned,
  discussions,
  favorite,
  onToggleFavorite,
  onOpen,
}: {
  server: Community;
  owned: boolean;
  discussions: number;
  favorite: boolean;
  onToggleFavorite: () => void;
  onOpen: () => void;
}) {
  const members = server.members?.length ?? 0;
  return (
    <article
      class="community-card community-card--narrow"
      data-testid="community-card"
      role="link"
      tabIndex={0}
      style={{ '--community-accent': avatarColor(server.name) }}
      onClick={onOpen}
      onKeyDown={cardKeys(onOpen)}
    >
      <div class="community-card__shade">
        <Avatar name={server.name} size={52} />
        <div class="community-card__body">
          <h3 class="community-card__name">
            {server.name}
            {owned && <span class="tag tag--accent">управляю</span>}
          </h3>
          <p class="community-card__meta">
            {memberCount(members)}
            {discussions > 0 && ` · ${discussions} ${plural(discussions, 'обсуждение', 'обсуждения', 'обсуждений')}`}
          </p>
          <MemberFaces server={server} size={24} />
        </div>
        <button
          type="button"
          class={favorite ? 'icon-button community-card__star community-card__star--on' : 'icon-button community-card__star'}
          aria-label={favorite ? 'Убрать из избранного' : 'В избранное'}
          title={favorite ? 'Убрать из избранного' : 'В избранное'}
          aria-pressed={favorite}
          onClick={(e) => {
            e.stopPropagation();
            onToggleFavorite();
          }}
        >
          <Icon name="star" size={18} />
        </button>
      </div>
    </article>
  );
}
