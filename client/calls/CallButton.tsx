import type { ComponentChildren } from 'preact';
import type { User } from '../core/api/records';
import { Icon } from '../ui/icons/Icon';
import { useVoice } from './voiceContext';

export interface CallButtonProps {
  peer: User;
  /** The button's name and tooltip; "Позвонить" unless a list names the peer in it. */
  title?: string;
  class?: string;
  /** Visible text after the phone icon; without it the button is the icon alone. */
  children?: ComponentChildren;
  /** Runs before the call starts (a dialog closing itself). */
  onStart?: () => void;
}

/** Starts a direct call with the peer; disabled while a call is already running. */
export function CallButton({ peer, title = 'Позвонить', class: className = 'conversation__materials-toggle', children, onStart }: CallButtonProps) {
  const v = useVoice();
  const busy = v.callStatus.value !== null;
  return (
    <button
      type="button"
      class={className}
      aria-label={children ? undefined : title}
      title={title}
      disabled={busy}
      onClick={(e) => {
        e.stopPropagation();
        onStart?.();
        v.startCall(peer);
      }}
    >
      <Icon name="phone" size={children ? 16 : 18} />
      {children}
    </button>
  );
}
