import { useCallback, useRef, useState } from 'preact/hooks';
import { badgeCount } from '../../ui/dates';
import { Icon } from '../../ui/icons/Icon';
import { useShell } from './context';
import { notificationCount } from './homeLogic';
import { useOutsideClose } from './useOutsideClose';
import './NotificationBell.css';

export function useNotificationCount(): number {
  const { store } = useShell();
  return notificationCount({
    incoming: store.incoming.value.length,
    unreadDms: store.unreadDms.value,
    unreadGroupDms: store.unreadGroupDms.value,
    unreadDiscussions: store.unreadDiscussions.value,
    unseenAnnouncements: store.unseenAnnouncementCount.value,
  });
}

export function NotificationBell() {
  const { store } = useShell();
  const count = useNotificationCount();
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const close = useCallback(() => setOpen(false), []);
  useOutsideClose(box, open, close);
  const announcements = store.announcements.value.slice(0, 5);
  return (
    <div class="topbar__menu-anchor" ref={box}>
      <button type="button" class="icon-button bell" title="Уведомления" aria-label="Уведомления" aria-expanded={open} onClick={() => setOpen(!open)}>
        <Icon name="bell" />
        {count > 0 && (
          <span class="badge bell__badge" data-testid="bell-count">
            {badgeCount(count)}
          </span>
        )}
      </button>
      {open && (
        <div class="popover bell-menu" role="menu" aria-label="Уведомления">
          <div class="popover__head">
            <div class="popover__title">Уведомления</div>
            {count > 0 && <span class="badge">{badgeCount(count)}</span>}
          </div>
          {announcements.length === 0 ? (
            <div class="empty-note">Новых уведомлений нет</div>
          ) : (
            announcements.map((a) => (
              <div class="bell-menu__item" key={a.id}>
                <b>{a.title}</b>
                <span>{a.body}</span>
              </div>
            ))
          )}
        </div>
      )}
    </div>
  );
}
