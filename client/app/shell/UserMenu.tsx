import { useCallback, useRef, useState } from 'preact/hooks';
import { Avatar } from '../../ui/Avatar';
import { Icon } from '../../ui/icons/Icon';
import { GuestSignOutDialog } from '../../core/session/GuestSignOutDialog';
import { useShell } from '../../core/appContext';
import { StatusPresets } from '../../ui/StatusPresets';
import { useOutsideClose } from '../../ui/useOutsideClose';
import './UserMenu.css';
import { displayNameOf } from '../../ui/displayName';


export function UserMenu() {
  const { gate, store, router, resolveUrl, openSettings } = useShell();
  const user = gate.user.value!;
  const [open, setOpen] = useState(false);
  const [status, setStatus] = useState('');
  const [error, setError] = useState('');
  const [confirmingGuest, setConfirmingGuest] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const close = useCallback(() => setOpen(false), []);
  useOutsideClose(box, open, close);
  const name = displayNameOf(user);
  const current = store.statusOf(user.id);

  const toggle = () => {
    if (!open) {
      setStatus(current ?? '');
      setError('');
    }
    setOpen(!open);
  };
  const save = async (value: string) => {
    const r = await store.setStatus(value);
    if (r.ok) setOpen(false);
    else setError(r.message);
  };
  const signOut = () => {
    setOpen(false);
    if (user.isGuest) setConfirmingGuest(true);
    else gate.signOut();
  };

  return (
    <div class="topbar__menu-anchor" ref={box}>
      <button type="button" class="user-chip" aria-haspopup="menu" aria-expanded={open} onClick={toggle}>
        <span class="user-chip__avatar" aria-hidden="true">
          <Avatar name={name} src={user.avatarUrl ? resolveUrl(user.avatarUrl) : null} size={30} online />
        </span>
        <span class="user-chip__name" data-testid="user-name">
          {name}
        </span>
        <Icon name="chevronDown" size={16} />
      </button>
      {open && (
        <div class="popover user-menu" role="menu" aria-label="Меню пользователя">
          <div class="user-menu__head">
            <Avatar name={name} src={user.avatarUrl ? resolveUrl(user.avatarUrl) : null} size={40} online />
            <div>
              <div class="user-menu__name">{name}</div>
              <div class="user-menu__status">{current || 'в сети'}</div>
            </div>
          </div>
          <div class="popover__group-title">Статус</div>
          <input
            class="input"
            placeholder="Чем занят?"
            maxLength={80}
            value={status}
            aria-label="Статус"
            onInput={(e) => setStatus(e.currentTarget.value)}
            onKeyDown={(e) => e.key === 'Enter' && void save(status.trim())}
          />
          <StatusPresets class="user-menu__presets" onPick={setStatus} />
          {error && <div class="form-error">{error}</div>}
          <div class="user-menu__actions">
            <button type="button" class="btn btn--primary btn--small" onClick={() => void save(status.trim())}>
              Сохранить
            </button>
            <button
              type="button"
              class="btn btn--ghost btn--small"
              onClick={() => {
                setStatus('');
                void save('');
              }}
            >
              Очистить
            </button>
          </div>
          <div class="popover__sep" />
          <button
            type="button"
            role="menuitem"
            class="menu-item"
            onClick={() => {
              setOpen(false);
              openSettings();
            }}
          >
            <Icon name="settings" size={18} /> Настройки
          </button>
          {user.isAdmin && (
            <button
              type="button"
              role="menuitem"
              class="menu-item"
              onClick={() => {
                setOpen(false);
                router.navigate('/admin');
              }}
            >
              <Icon name="shield" size={18} /> Админ-панель
            </button>
          )}
          <button type="button" role="menuitem" class="menu-item menu-item--danger" onClick={signOut}>
            <Icon name="logout" size={18} /> Выйти
          </button>
        </div>
      )}
      {confirmingGuest && (
        <GuestSignOutDialog
          onStay={() => setConfirmingGuest(false)}
          onLeave={() => {
            setConfirmingGuest(false);
            gate.signOut();
          }}
        />
      )}
    </div>
  );
}
