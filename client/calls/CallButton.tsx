import type { User } from '../core/api/records';
import { Icon } from '../ui/icons/Icon';
import { useVoice } from './voiceContext';

/** "Позвонить" for a conversation's header: starts a direct call with the peer. */
export function CallButton({ peer }: { peer: User }) {
  const v = useVoice();
  const busy = v.callStatus.value !== null;
  return (
    <button
      type="button"
      class="conversation__materials-toggle"
      aria-label="Позвонить"
      title="Позвонить"
      disabled={busy}
      onClick={() => v.startCall(peer)}
    >
      <Icon name="phone" size={18} />
    </button>
  );
}
