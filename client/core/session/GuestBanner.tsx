import type { SessionGate } from './gate';

export function GuestBanner({ gate, onClaim }: { gate: SessionGate; onClaim: () => void }) {
  if (!gate.user.value?.isGuest || gate.guestBannerHidden.value) return null;
  return (
    <div class="guest-banner" role="status">
      <span>
        Гостевой аккаунт: он существует только на этом устройстве. Закрепи логин и пароль, чтобы не потерять его.
      </span>
      <button type="button" class="btn btn--small btn--primary" onClick={onClaim}>
        Закрепить
      </button>
      <button type="button" class="guest-banner__close" aria-label="Скрыть" title="Скрыть" onClick={() => gate.hideGuestBanner()}>
        ×
      </button>
    </div>
  );
}
