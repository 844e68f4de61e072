import { useState } from 'preact/hooks';
import type { Announcement } from '../../core/api/records';
import { ListPreview } from '../../widgets/text/ListPreview';
import { attachmentLabel } from '../../ui/attachmentLabel';
import { Avatar } from '../../ui/Avatar';
import { badgeCount, relativeTimeOf } from '../../ui/dates';
import { Modal } from '../../ui/Modal';
import { useShell } from '../../core/appContext';
import { panelGroups, panelIsEmpty } from './notificationPanel';

/** The panel of the bell: what is new, group by group; an entry leads to its place and closes the panel. */
export function NotificationPanel({ onLeave }: { onLeave: () => void }) {
  const { store, resolveUrl } = useShell();
  const [reading, setReading] = useState<Announcement | null>(null);
  const groups = panelGroups({
    announcements: store.announcements.value,
    incoming: store.incoming.value,
    conversations: store.conversations.value,
    unreadDms: store.unreadDms.value,
    groups: store.groupDms.value,
    unreadGroupDms: store.unreadGroupDms.value,
    unreadDiscussions: store.unreadDiscussions.value,
    servers: store.servers.value,
  });
  if (panelIsEmpty(groups)) return <div class="empty-note">Новых уведомлений нет</div>;
  const now = new Date();
  const src = (url: string | null | undefined) => (url ? resolveUrl(url) : null);
  return (
    <div class="notices" data-testid="notification-panel">
      {groups.announcements.length > 0 && (
        <section class="notices__group" aria-label="Что нового">
          <h3 class="popover__group-title">Что нового</h3>
          {groups.announcements.map((a) => (
            <button key={a.id} type="button" class="notice notice--news" onClick={() => setReading(a)}>
              <b class="notice__title">{a.title}</b>
              <span class="notice__line">{a.body}</span>
              <span class="notice__time">{relativeTimeOf(a.createdAt, now)}</span>
            </button>
          ))}
        </section>
      )}
      {groups.requests.length > 0 && (
        <section class="notices__group" aria-label="Заявки в друзья">
          <h3 class="popover__group-title">Заявки в друзья</h3>
          {groups.requests.map((r) => (
            <div key={r.id} class="notice" data-testid="notice-request">
              <Avatar name={store.nameOf(r.user)} src={src(r.user.avatarUrl)} size={32} />
              <span class="notice__body">
                <b class="notice__title">{store.nameOf(r.user)}</b>
                <span class="notice__line">хочет добавить вас в друзья</span>
              </span>
              <span class="notice__actions">
                <button type="button" class="btn btn--small btn--ghost" onClick={() => void store.declineRequest(r.id)}>
                  Отклонить
                </button>
                <button type="button" class="btn btn--small btn--primary" onClick={() => void store.acceptRequest(r.id)}>
                  Принять
                </button>
              </span>
            </div>
          ))}
        </section>
      )}
      {groups.directs.length > 0 && (
        <section class="notices__group" aria-label="Непрочитанные сообщения">
          <h3 class="popover__group-title">Непрочитанные сообщения</h3>
          {groups.directs.map(({ peerId, row, count }) => {
            const name = row ? store.nameOf(row.user) : '';
            const text = row?.lastContent?.trim() ? row.lastContent : '';
            return (
              <a key={peerId} class="notice" href={`#/messages/${peerId}`} onClick={onLeave} data-testid="notice-direct">
                <Avatar name={name} src={src(row?.user.avatarUrl)} size={32} />
                <span class="notice__body">
                  <b class="notice__title">{name}</b>
                  <span class="notice__line">
                    {text ? (
                      <ListPreview text={text} resolveUrl={resolveUrl} />
                    ) : (
                      attachmentLabel(row?.lastAttachmentUrl, row?.lastAttachmentName, row?.lastAttachmentType) || '—'
                    )}
                  </span>
                </span>
                <span class="badge">{badgeCount(count)}</span>
              </a>
            );
          })}
        </section>
      )}
      {groups.groups.length > 0 && (
        <section class="notices__group" aria-label="Групповые чаты">
          <h3 class="popover__group-title">Групповые чаты</h3>
          {groups.groups.map(({ groupId, group, count }) => {
            const last = group?.lastMessage;
            const line = last?.content?.trim() || attachmentLabel(last?.attachmentUrl, last?.attachmentName, last?.attachmentType) || 'Новое сообщение';
            return (
              <a key={groupId} class="notice" href={`#/messages/group/${groupId}`} onClick={onLeave} data-testid="notice-group">
                <Avatar name={group?.name ?? ''} src={src(group?.avatarUrl)} size={32} />
                <span class="notice__body">
                  <b class="notice__title">{group?.name ?? ''}</b>
                  <span class="notice__line">{line}</span>
                </span>
                <span class="badge">{badgeCount(count)}</span>
              </a>
            );
          })}
        </section>
      )}
      {groups.discussions.length > 0 && (
        <section class="notices__group" aria-label="Обсуждения">
          <h3 class="popover__group-title">Обсуждения</h3>
          {groups.discussions.map((d) => (
            <a
              key={d.discussionId}
              class="notice"
              href={`#/communities/${d.serverId}/discussions/${d.discussionId}`}
              onClick={onLeave}
              data-testid="notice-discussion"
            >
              <Avatar name={d.community?.name ?? 'Сообщество'} src={src(d.community?.avatarUrl)} size={32} />
              <span class="notice__body">
                <b class="notice__title">{d.title}</b>
                <span class="notice__line">Новые сообщения · {d.community?.name ?? 'Сообщество'}</span>
              </span>
              <span class="badge">{badgeCount(d.count)}</span>
            </a>
          ))}
        </section>
      )}
      {reading && (
        <Modal title={reading.title} onClose={() => setReading(null)}>
          <p class="notice__text">{reading.body}</p>
          <p class="notice__time">
            {reading.createdBy} · {relativeTimeOf(reading.createdAt, now)}
          </p>
        </Modal>
      )}
    </div>
  );
}
