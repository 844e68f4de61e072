import { useEffect, useState } from 'preact/hooks';
import type { DiscussionSummary, Member } from '../../core/api/records';
import { useShell } from '../../core/appContext';
import { OpenableAvatar } from '../../widgets/media/AvatarViewer';
import { ProfileAvatarButton } from '../../widgets/profile/ProfileAvatarButton';
import { relativeTime } from '../../ui/dates';
import { Icon } from '../../ui/icons/Icon';
import { memberCount } from '../CommunityCard';
import { useCommunityFrame } from '../communityContext';
import { postCountText, recentlyActive } from '../discussions/discussionLogic';
import { InviteDialog } from '../invites/InviteDialog';
import { SectionFrame } from '../SectionFrame';
import { ACTIVE_DISCUSSIONS, CHIPS_MAX, channelCount, onlineMembers, ownerOf } from './overviewLogic';
import './overview.css';

/** "Обзор": the community's cover and counts, who is here, its liveliest discussions and its facts. */
export function OverviewTab() {
  const { api, token, store, resolveUrl, openUserProfile } = useShell();
  const { server } = useCommunityFrame();
  const [discussions, setDiscussions] = useState<DiscussionSummary[]>([]);
  const [inviting, setInviting] = useState(false);
  useEffect(() => {
    let live = true;
    setDiscussions([]);
    api
      .listDiscussions(server.id, token)
      .catch(() => [] as DiscussionSummary[])
      .then((ds) => live && setDiscussions(ds));
    return () => {
      live = false;
    };
  }, [server.id, api, token]);

  const online = store.onlineIds.value;
  const members = server.members ?? [];
  const present = onlineMembers(server, online);
  const channels = server.channels?.length ?? 0;
  const owner = ownerOf(server);
  const base = `#/communities/${server.id}`;
  const active = recentlyActive(discussions, ACTIVE_DISCUSSIONS);
  const now = new Date(store.now.value || Date.now());
  const cover = server.bannerUrl
    ? { backgroundImage: `linear-gradient(180deg, rgba(0,0,0,0.15), rgba(0,0,0,0.65)), url("${resolveUrl(server.bannerUrl)}")` }
    : undefined;

  const right = (
    <div class="overview-facts" data-testid="overview-facts">
      <h3>О сообществе</h3>
      <dl>
        <dt>Владелец</dt>
        <dd>
          {owner ? (
            <button type="button" class="link-button" onClick={() => openUserProfile(owner)}>
              {store.nameOf(owner)}
            </button>
          ) : (
            '—'
          )}
        </dd>
        <dt>Участников</dt>
        <dd>{members.length}</dd>
        <dt>Каналов</dt>
        <dd>{channels}</dd>
        <dt>В сети</dt>
        <dd>{present.length}</dd>
      </dl>
      <p class="settings-hint">Обсуждения, голосовые, события и роли — в разделах слева</p>
    </div>
  );

  return (
    <SectionFrame right={right}>
      <div class="overview">
        <section class={cover ? 'overview-cover overview-cover--image' : 'overview-cover'} style={cover}>
          <OpenableAvatar name={server.name} src={server.avatarUrl ? resolveUrl(server.avatarUrl) : null} size={64} />
          <div class="overview-cover__text">
            <h2 class="overview-cover__name">{server.name}</h2>
            <p class="overview-cover__counts" data-testid="overview-counts">
              {memberCount(members.length)} · {channelCount(channels)} · {present.length} в сети
            </p>
          </div>
          <button type="button" class="btn btn--primary btn--small" onClick={() => setInviting(true)}>
            <Icon name="link" size={16} />
            Пригласить
          </button>
        </section>

        <section class="overview-section" data-testid="overview-online">
          <h3>Сейчас в сети — {present.length}</h3>
          {present.length === 0 ? (
            <p class="empty-note">Сейчас никого нет в сети</p>
          ) : (
            <MemberChips members={present.slice(0, CHIPS_MAX)} online={online} />
          )}
        </section>

        <section class="overview-section" data-testid="overview-members">
          <div class="overview-section__head">
            <h3>Участники</h3>
            <a class="link-button" href={`${base}/members`}>
              Все участники ›
            </a>
          </div>
          <MemberChips members={members.slice(0, CHIPS_MAX)} online={online} />
        </section>

        <section class="overview-section" data-testid="overview-discussions">
          <div class="overview-section__head">
            <h3>Активные обсуждения</h3>
            <a class="link-button" href={`${base}/discussions`}>
              Все темы ›
            </a>
          </div>
          {active.length === 0 ? (
            <p class="empty-note">
              Обсуждений пока нет — <a href={`${base}/discussions`}>начните первое</a>.
            </p>
          ) : (
            <ul class="overview-topics">
              {active.map((d) => (
                <li key={d.id}>
                  <a class="overview-topic" href={`${base}/discussions/${encodeURIComponent(d.id)}`}>
                    <span class="overview-topic__icon">
                      <Icon name="message" size={18} />
                    </span>
                    <span class="overview-topic__text">
                      <b>
                        {d.title}
                        {d.pinned && (
                          <span class="overview-topic__pin" aria-label="Закреплено" title="Закреплено">
                            <Icon name="pin" size={14} />
                          </span>
                        )}
                      </b>
                      <small>
                        {postCountText(d.posts ?? 0)}
                        {d.updatedAt ? ` · ${relativeTime(new Date(d.updatedAt), now)}` : ''}
                      </small>
                    </span>
                  </a>
                </li>
              ))}
            </ul>
          )}
        </section>
      </div>
      {inviting && <InviteDialog serverId={server.id} onClose={() => setInviting(false)} />}
    </SectionFrame>
  );
}

function MemberChips({ members, online }: { members: Member[]; online: ReadonlySet<string> }) {
  const { store, openUserProfile } = useShell();
  return (
    <ul class="overview-chips">
      {members.map((m) => (
        <li key={m.id} class="overview-chip">
          <ProfileAvatarButton user={m} size={36} online={online.has(m.id)} />
          <button type="button" class="name-button overview-chip__name" onClick={() => openUserProfile(m)}>
            {store.nameOf(m)}
          </button>
        </li>
      ))}
    </ul>
  );
}
