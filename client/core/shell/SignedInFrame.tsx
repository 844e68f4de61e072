import { useState } from 'preact/hooks';
import type { SessionGate } from '../session/gate';
import { GuestBanner } from '../session/GuestBanner';
import { GuestSignOutDialog } from '../session/GuestSignOutDialog';
import { Logo } from '../../ui/Logo';

/** The signed-in frame: the user's name and sign-out, until the main shell takes its place. */
export function SignedInFrame({ gate }: { gate: SessionGate }) {
  const [confirming, setConfirming] = useState(false);
  const user = gate.user.value;
  if (!user) return null;
  const name = user.displayName || user.username;
  const signOut = () => (user.isGuest ? setConfirming(true) : gate.signOut());
  return (
    <div class="frame">
      <GuestBanner gate={gate} onClaim={() => undefined} />
      <header class="frame__top">
        <Logo size={28} />
        <span class="frame__product">Solmarek</span>
        <span class="frame__spacer" />
        <span class="frame__user" data-testid="user-name">
          {name}
        </span>
        <button type="button" class="btn btn--ghost btn--small" onClick={signOut}>
          Выйти
        </button>
      </header>
      {confirming && (
        <GuestSignOutDialog
          onStay={() => setConfirming(false)}
          onLeave={() => {
            setConfirming(false);
            gate.signOut();
          }}
        />
      )}
    </div>
  );
}
