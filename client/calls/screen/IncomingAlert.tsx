import { useEffect } from 'preact/hooks';
import { useShell } from '../../core/appContext';
import { Avatar } from '../../ui/Avatar';
import { Icon } from '../../ui/icons/Icon';
import { ringtone } from '../ringtone/ringtone';
import { useVoice } from '../voiceContext';

/** The ringing call: who calls, decline or accept; the ringtone sounds for as long as it shows. */
export function IncomingAlert() {
  const { store, resolveUrl } = useShell();
  const v = useVoice();
  const incoming = v.incomingCall.value;
  // Each new incoming call (a newer one replaces the ringing one) starts the ringtone from its beginning.
  useEffect(() => {
    if (!incoming) return;
    ringtone.start();
    return () => ringtone.stop();
  }, [incoming]);
  if (!incoming) return null;
  const name = store.nameOf(incoming.from);
  return (
    <div class="incoming-call">
      <div class="incoming-call__card" role="dialog" aria-modal="true" aria-label="Входящий звонок" data-testid="incoming-call">
        <Avatar name={name} src={incoming.from.avatarUrl ? resolveUrl(incoming.from.avatarUrl) : null} size={72} />
        <span class="incoming-call__title">Входящий звонок</span>
        <b class="incoming-call__name">{name}</b>
        <div class="incoming-call__actions">
          <button type="button" class="btn btn--danger" onClick={() => v.declineCall()}>
            <Icon name="close" size={16} /> Отклонить
          </button>
          <button type="button" class="btn btn--primary" onClick={() => v.acceptCall()}>
            <Icon name="phone" size={16} /> Принять
          </button>
        </div>
      </div>
    </div>
  );
}
