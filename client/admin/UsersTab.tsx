import { useState } from 'preact/hooks';
import { useShell } from '../core/appContext';
import { Avatar } from '../ui/Avatar';
import { requestConfirmation } from '../ui/confirmService';
import { Modal } from '../ui/Modal';
import { messageOf } from '../core/transport/apiError';
import { BAN_TERMS, banLine, filterUsers, isBanned, userLine } from './consoleFormat';
import type { ConsoleUser } from './consoleRecords';
import type { TabProps } from './AdminConsole';

const REASON_MAX = 200;

function BanDialog({ user, name, onClose, onBanned, setError }: {
  user: ConsoleUser;
  name: string;
  onClose: () => void;
  onBanned: (bannedUntil: string | null, reason: string) => void;
  setError: (message: string) => void;
}) {
  const { api, token } = useShell();
  const [reason, setReason] = useState('');
  const [days, setDays] = useState(0);
  const [busy, setBusy] = useState(false);
  const ban = async () => {
    setError('');
    setBusy(true);
    const trimmed = reason.trim();
    try {
      const answer = await api.adminBanUser(user.id, trimmed, days === 0 ? null : days, token);
      const until = typeof answer.bannedUntil === 'string' ? answer.bannedUntil : null;
      onBanned(until, trimmed);
    } catch (e) {
      setError(messageOf(e, 'Не удалось забанить'));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Modal title={`Бан · ${name}`} onClose={onClose} width={420}>
      <label class="field">
        <span class="field__label">Причина (увидит пользователь при входе)</span>
        <input
          maxLength={REASON_MAX}
          placeholder="Например: спам, оскорбления…"
          value={reason}
          onInput={(e) => setReason(e.currentTarget.value)}
        />
      </label>
      <fieldset class="admin-terms">
        <legend class="field__label">Срок</legend>
        {BAN_TERMS.map((t) => (
          <label key={t.days} class="admin-term">
            <input type="radio" name="ban-term" checked={days === t.days} onChange={() => setDays(t.days)} />
            {t.label}
          </label>
        ))}
      </fieldset>
      <div class="modal__actions">
        <button type="button" class="btn btn--ghost" disabled={busy} onClick={onClose}>
          Отмена
        </button>
        <button type="button" class="btn btn--danger" disabled={busy} onClick={() => void ban()}>
          {busy ? 'Бан…' : 'Забанить'}
        </button>
      </div>
    </Modal>
  );
}

function UserRow({ user, now, onBan, update, setError }: { user: ConsoleUser; now: number; onBan: () => void } & Pick<TabProps, 'update' | 'setError'>) {
  const { api, token, store, resolveUrl } = useShell();
  const name = store.nameOf(user);
  const banned = isBanned(user, now);
  const change = (next: (u: ConsoleUser) => ConsoleUser | null) =>
    update((d) => ({ ...d, users: d.users.flatMap((u) => (u.id === user.id ? (next(u) ?? []) : [u])) }));
  const unban = async () => {
    setError('');
    try {
      await api.adminUnbanUser(user.id, token);
      change((u) => ({ ...u, bannedAt: null, bannedUntil: null, bannedReason: null }));
    } catch (e) {
      setError(messageOf(e, 'Не удалось снять бан'));
    }
  };
  const remove = async () => {
    setError('');
    if (!(await requestConfirmation(`Удалить «${name}» со всеми данными? Это необратимо.`, { confirmLabel: 'Удалить', danger: true }))) return;
    try {
      await api.adminDeleteUser(user.id, token);
      change(() => null);
    } catch (e) {
      setError(messageOf(e, 'Не удалось удалить'));
    }
  };
  return (
    <li class="admin-row" data-testid="admin-user">
      <Avatar name={name} src={user.avatarUrl ? resolveUrl(user.avatarUrl) : null} size={40} />
      <div class="admin-row__main">
        <div class="admin-row__name">
          {name}
          {user.isAdmin && <span class="tag tag--accent">админ</span>}
          {user.isGuest && <span class="tag">гость</span>}
          {banned && <span class="tag admin-tag--danger">бан</span>}
        </div>
        <div class="admin-row__line">{userLine(user, store.lastSeenLabel(user.id, user.lastSeenAt))}</div>
        {banned && <div class="admin-row__ban">{banLine(user)}</div>}
      </div>
      {!user.isAdmin && (
        <div class="admin-row__actions">
          {banned ? (
            <button type="button" class="btn btn--small btn--ghost" onClick={() => void unban()}>
              Разбанить
            </button>
          ) : (
            <button type="button" class="btn btn--small btn--ghost" onClick={onBan}>
              Бан
            </button>
          )}
          <button type="button" class="btn btn--small btn--danger" onClick={() => void remove()}>
            Удалить
          </button>
        </div>
      )}
    </li>
  );
}

export function UsersTab({ data, update, setError }: TabProps) {
  const { store } = useShell();
  const [query, setQuery] = useState('');
  const [banning, setBanning] = useState<ConsoleUser | null>(null);
  const now = Date.now();
  const shown = data ? filterUsers(data.users, query, store.nameOf) : [];
  return (
    <div>
      <input
        class="admin-search"
        type="search"
        aria-label="Поиск по имени или логину"
        placeholder="Поиск по имени или логину"
        value={query}
        onInput={(e) => setQuery(e.currentTarget.value)}
      />
      {!data ? (
        <p class="empty-note">Загрузка…</p>
      ) : shown.length === 0 ? (
        <p class="empty-note">Никого не найдено</p>
      ) : (
        <ul class="admin-list">
          {shown.map((u) => (
            <UserRow key={u.id} user={u} now={now} onBan={() => setBanning(u)} update={update} setError={setError} />
          ))}
        </ul>
      )}
      {banning && (
        <BanDialog
          user={banning}
          name={store.nameOf(banning)}
          onClose={() => setBanning(null)}
          setError={setError}
          onBanned={(bannedUntil, reason) => {
            const at = new Date().toISOString();
            update((d) => ({
              ...d,
              users: d.users.map((u) => (u.id === banning.id ? { ...u, bannedAt: at, bannedUntil, bannedReason: reason || null } : u)),
            }));
            setBanning(null);
          }}
        />
      )}
    </div>
  );
}
