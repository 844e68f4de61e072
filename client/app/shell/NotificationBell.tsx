import { useCallback, useRef, useState } from 'preact/hooks';
import { badgeCount } from '../../ui/dates';
import { Icon } from '../../ui/icons/Icon';
import { useShell } from '../../core/appContext';
import { notificationCount } from './homeLogic';
import { Modal } from '../../ui/Modal';
import { NotificationPanel } from './NotificationPanel';
import { useOutsideClose } from '../../ui/useOutsideClose';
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

/** Opening the panel marks the announcements seen, only when some are unseen. */
function useOpenPanel(): [boolean, (open: boolean) => void] {
  const { store } = useShell();
  const [open, setOpen] = useState(false);
  const change = useCallback(
    (next: boolean) => {
      setOpen(next);
      if (next && store.unseenAnnouncementCount.value > 0) void store.markAnnouncementsSeen();
    },
    [store],
  );
  return [open, change];
}

function BellButton({ count, open, onClick }: { count: number; open: boolean; onClick: () => void }) {
  return (
    <button type="button" class="icon-button bell" title="Уведомления" aria-label={count > 0 ? `Уведомления: ${badgeCount(count)}` : 'Уведомления'} aria-expanded={open} onClick={onClick}>
      <Icon name="bell" />
      {count > 0 && (
        <span class="badge bell__badge" data-testid="bell-count">
          {badgeCount(count)}
        </span>
      )}
    </button>
  );
}

export function NotificationBell() {
  const count = useNotificationCount();
  const [open, setOpen] = useOpenPanel();
  const box = useRef<HTMLDivElement>(null);
  const close = useCallback(() => setOpen(false), [setOpen]);
  useOutsideClose(box, open, close);
  return (
    <div class="topbar__menu-anchor" ref={box}>
      <BellButton count={count} open={open} onClick={() => setOpen(!open)} />
      {open && (
        <div class="popover bell-menu" role="dialog" aria-label="Уведомления">
          <div class="popover__head">
            <div class="popover__title">Уведомления</div>
            {count > 0 && <span class="badge">{badgeCount(count)}</span>}
          </div>
          <NotificationPanel onLeave={close} />
        </div>
      )}
    </div>
  );
}

/** The narrow window's bell: the same panel in a bottom sheet. */
export function NarrowNotificationBell() {
  const count = useNotificationCount();
  const [open, setOpen] = useOpenPanel();
  const close = () => setOpen(false);
  return (
    <>
      <BellButton count={count} open={open} onClick={() => setOpen(true)} />
      {open && (
        <Modal title="Уведомления" onClose={close} back>
          <p class="bell-sheet__summary">{count > 0 ? `Новых: ${count}` : 'Всё прочитано'}</p>
          <NotificationPanel onLeave={close} />
        </Modal>
      )}
    </>
  );
}
