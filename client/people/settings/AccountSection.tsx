import { useState } from 'preact/hooks';
import type { Outcome } from '../../core/session/gate';
import { GuestSignOutDialog } from '../../core/session/GuestSignOutDialog';
import { useShell } from '../../core/appContext';
import { Icon } from '../../ui/icons/Icon';

const GUEST_HINT =
  'Аккаунт гостевой: он живёт только на этом устройстве, и войти в него на другом (или после чистки браузера) нельзя. Задай свои логин и пароль — аккаунт со всей перепиской останется за тобой.';
const DELETE_HINT =
  'Удаление аккаунта необратимо: пропадут ваши сообщения, личные диалоги, созданные сообщества и все данные.';

function Result({ outcome }: { outcome: Outcome | null }) {
  if (!outcome) return null;
  return outcome.ok ? (
    <p class="settings-note settings-note--ok" role="status">
      {outcome.message}
    </p>
  ) : (
    <p class="form-error" role="alert">
      {outcome.message}
    </p>
  );
}

function PasswordField({ label, value, onInput, autoComplete }: {
  label: string;
  value: string;
  onInput: (v: string) => void;
  autoComplete: string;
}) {
  return (
    <label class="field">
      <span class="field__label">{label}</span>
      <input type="password" value={value} autoComplete={autoComplete} onInput={(e) => onInput(e.currentTarget.value)} />
    </label>
  );
}

interface FormProps {
  outcome: Outcome | null;
  onOutcome: (outcome: Outcome | null) => void;
}

/** Submits an account form once at a time, reports its answer, and empties the fields after a success. */
function useAccountForm(run: () => Promise<Outcome>, onOutcome: FormProps['onOutcome'], clear: () => void) {
  const [busy, setBusy] = useState(false);
  const onSubmit = (e: Event) => {
    e.preventDefault();
    if (busy) return;
    setBusy(true);
    onOutcome(null);
    void run().then((result) => {
      onOutcome(result);
      setBusy(false);
      if (result.ok) clear();
    });
  };
  return { busy, onSubmit };
}

function ClaimForm({ outcome, onOutcome }: FormProps) {
  const { gate } = useShell();
  const [login, setLogin] = useState('');
  const [password, setPassword] = useState('');
  const { busy, onSubmit } = useAccountForm(
    () => gate.claimAccount(login, password),
    onOutcome,
    () => {
      setLogin('');
      setPassword('');
    },
  );

  return (
    <form class="settings-form" onSubmit={onSubmit}>
      <label class="field">
        <span class="field__label">Логин (для входа)</span>
        <input value={login} autoComplete="username" onInput={(e) => setLogin(e.currentTarget.value)} />
      </label>
      <PasswordField label="Пароль (мин. 6 символов)" value={password} onInput={setPassword} autoComplete="new-password" />
      <Result outcome={outcome} />
      <button type="submit" class="btn btn--primary" disabled={busy}>
        {busy ? 'Сохраняем…' : 'Закрепить аккаунт'}
      </button>
    </form>
  );
}

function PasswordChangeForm({ outcome, onOutcome }: FormProps) {
  const { gate } = useShell();
  const [current, setCurrent] = useState('');
  const [next, setNext] = useState('');
  const { busy, onSubmit } = useAccountForm(
    () => gate.changePassword(current, next),
    onOutcome,
    () => {
      setCurrent('');
      setNext('');
    },
  );

  return (
    <form class="settings-form" onSubmit={onSubmit}>
      <PasswordField label="Текущий пароль" value={current} onInput={setCurrent} autoComplete="current-password" />
      <PasswordField label="Новый пароль (мин. 6 символов)" value={next} onInput={setNext} autoComplete="new-password" />
      <Result outcome={outcome} />
      <button type="submit" class="btn btn--primary" disabled={busy}>
        Сохранить пароль
      </button>
    </form>
  );
}

function DangerZone() {
  const { gate } = useShell();
  const [open, setOpen] = useState(false);
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');

  const submit = async () => {
    if (!password || busy) return;
    setBusy(true);
    setError('');
    const result = await gate.deleteAccount(password);
    // On success the session has ended and the dialog is gone with the shell.
    if (!result.ok) {
      setBusy(false);
      setError(result.message);
    }
  };

  return (
    <section class="settings-block settings-danger">
      <button type="button" class="btn btn--ghost settings-danger__toggle" aria-expanded={open} onClick={() => setOpen(!open)}>
        <Icon name="trash" size={18} /> Удалить аккаунт
      </button>
      {open && (
        <form
          class="settings-form"
          onSubmit={(e) => {
            e.preventDefault();
            void submit();
          }}
        >
          <p class="settings-hint">{DELETE_HINT}</p>
          <input
            class="input"
            type="password"
            autoComplete="current-password"
            aria-label="Подтвердите паролем"
            placeholder="Подтвердите паролем"
            value={password}
            onInput={(e) => setPassword(e.currentTarget.value)}
          />
          <button type="submit" class="btn btn--danger" disabled={busy}>
            {busy ? 'Удаление…' : 'Удалить навсегда'}
          </button>
          {error && (
            <p class="form-error" role="alert">
              {error}
            </p>
          )}
        </form>
      )}
    </section>
  );
}

export interface AccountSectionProps {
  /** Closes the settings and opens the administration console. */
  onOpenAdmin: () => void;
  onNested: (open: boolean) => void;
}

/** Claim or password change, the session, and for accounts with a password the deletion. */
export function AccountSection({ onOpenAdmin, onNested }: AccountSectionProps) {
  const { gate } = useShell();
  const user = gate.user.value!;
  // The claim's answer outlives its form: once claimed, the account shows the password change instead.
  const [claimed, setClaimed] = useState<Outcome | null>(null);
  const [passwordAnswer, setPasswordAnswer] = useState<Outcome | null>(null);
  const [confirmingGuest, setConfirmingGuest] = useState(false);

  const confirmGuest = (open: boolean) => {
    setConfirmingGuest(open);
    onNested(open);
  };

  return (
    <div class="settings-stack">
      {user.isGuest ? (
        <section class="settings-block">
          <h4 class="settings-block__title">Закрепить аккаунт</h4>
          <p class="settings-hint">{GUEST_HINT}</p>
          <ClaimForm outcome={claimed} onOutcome={setClaimed} />
        </section>
      ) : (
        <section class="settings-block">
          {claimed?.ok && (
            <p class="settings-note settings-note--ok" role="status">
              {claimed.message}
            </p>
          )}
          <h4 class="settings-block__title">Смена пароля</h4>
          <PasswordChangeForm outcome={passwordAnswer} onOutcome={setPasswordAnswer} />
        </section>
      )}

      <section class="settings-block">
        <h4 class="settings-block__title">Сессия</h4>
        <div class="settings-row settings-row--start">
          {user.isAdmin && (
            <button type="button" class="btn btn--ghost" onClick={onOpenAdmin}>
              <Icon name="shield" size={18} /> Админ-панель
            </button>
          )}
          <button
            type="button"
            class="btn btn--ghost"
            onClick={() => (user.isGuest ? confirmGuest(true) : gate.signOut())}
          >
            <Icon name="logout" size={18} /> Выйти из аккаунта
          </button>
        </div>
      </section>

      {!user.isGuest && <DangerZone />}

      {confirmingGuest && (
        <GuestSignOutDialog
          onStay={() => confirmGuest(false)}
          onLeave={() => {
            confirmGuest(false);
            gate.signOut();
          }}
        />
      )}
    </div>
  );
}
