import { Spinner } from '../../ui/Spinner';

export function LoadingScreen() {
  return <div class="centered-note">Загрузка…</div>;
}

export function BlockedScreen({ message, onLeave }: { message: string; onLeave: () => void }) {
  return (
    <div class="gate-card" role="alert">
      <div class="gate-card__mark">!</div>
      <h1 class="gate-card__title">Аккаунт заблокирован</h1>
      <p class="gate-card__text">{message}</p>
      <button type="button" class="link-button" onClick={onLeave}>
        Выйти
      </button>
    </div>
  );
}

export function LostConnectionScreen({ onSignOut }: { onSignOut: () => void }) {
  return (
    <div class="gate-card">
      <Spinner label="Переподключение" />
      <h1 class="gate-card__title">Связь с сервером потеряна</h1>
      <p class="gate-card__text">Пробуем переподключиться…</p>
      <button type="button" class="link-button" onClick={onSignOut}>
        Выйти
      </button>
    </div>
  );
}
