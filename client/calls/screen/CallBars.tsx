import { useState } from 'preact/hooks';
import { useShell } from '../../core/appContext';
import { Avatar } from '../../ui/Avatar';
import { Icon } from '../../ui/icons/Icon';
import { callTime } from '../callTime';
import type { VoiceController } from '../voiceController';
import { useVoice } from '../voiceContext';
import { AddToCallDialog } from './AddToCallDialog';
import { callBarTitle } from './callLayout';

function MicButton({ v }: { v: VoiceController }) {
  if (v.micError.value) return null;
  const title = v.muted.value ? 'Включить микрофон' : 'Выключить микрофон';
  return (
    <button type="button" class={v.muted.value ? 'bar-btn bar-btn--off' : 'bar-btn'} title={title} aria-label={title} aria-pressed={v.muted.value} onClick={() => v.toggleMute()}>
      <Icon name={v.muted.value ? 'micOff' : 'mic'} size={18} />
    </button>
  );
}

function PlaybackButton({ v }: { v: VoiceController }) {
  const title = v.deafened.value ? 'Включить звук' : 'Заглушить звук';
  return (
    <button type="button" class={v.deafened.value ? 'bar-btn bar-btn--off' : 'bar-btn'} title={title} aria-label={title} aria-pressed={v.deafened.value} onClick={() => v.toggleDeafen()}>
      <Icon name={v.deafened.value ? 'speakerOff' : 'speaker'} size={18} />
    </button>
  );
}

/** The floating bar of a voice room (or the spatial room) while no call runs. */
export function VoiceRoomBar() {
  const v = useVoice();
  if (!v.voiceChannelId.value || v.callPeer.value) return null;
  const noMic = v.micError.value;
  return (
    <section class="call-bar call-bar--room" aria-label="Голосовая комната" data-testid="room-bar" data-quality={v.quality.value ?? ''}>
      <div class="call-bar__main">
        <span class={noMic ? 'call-bar__signal call-bar__signal--error' : 'call-bar__signal'}>
          <span class="call-bar__dot" aria-hidden="true" />
          {noMic ? 'Нет микрофона' : 'Голос подключён'}
        </span>
        <span class="call-bar__sub">{v.voiceLabel.value}</span>
      </div>
      <div class="call-bar__actions">
        <MicButton v={v} />
        <PlaybackButton v={v} />
        <button type="button" class="bar-btn bar-btn--danger" title="Отключиться от голоса" aria-label="Отключиться от голоса" onClick={() => v.leave()}>
          <Icon name="hangUp" size={18} />
        </button>
      </div>
    </section>
  );
}

/** The collapsed call (or, with no call, the short notice after one). */
export function CallBarOrNotice() {
  const { store, resolveUrl } = useShell();
  const v = useVoice();
  const [adding, setAdding] = useState(false);
  const peer = v.callPeer.value;
  if (!peer) {
    return v.callNote.value ? (
      <p class="call-note" role="status" data-testid="call-note">
        {v.callNote.value}
      </p>
    ) : null;
  }
  if (v.callExpanded.value) return null;
  const peerName = store.nameOf(peer);
  return (
    <section class="call-bar" aria-label="Звонок" data-testid="call-bar" data-status={v.callStatus.value ?? ''} data-quality={v.quality.value ?? ''}>
      <button type="button" class="call-bar__expand" title="Развернуть звонок" onClick={() => v.setCallExpanded(true)}>
        <Avatar name={peerName} src={peer.avatarUrl ? resolveUrl(peer.avatarUrl) : null} size={34} />
        <span class="call-bar__main">
          <b class="call-bar__title">{callBarTitle(v.participants.value.length, peerName)}</b>
          <span class="call-bar__sub">{v.callStatus.value === 'outgoing' ? 'Звоним…' : callTime(v.callSeconds.value)}</span>
        </span>
      </button>
      <div class="call-bar__actions">
        <MicButton v={v} />
        <PlaybackButton v={v} />
        <button type="button" class="bar-btn" title="Добавить в звонок" aria-label="Добавить в звонок" onClick={() => setAdding(true)}>
          <Icon name="plus" size={18} />
        </button>
        <button type="button" class="bar-btn bar-btn--danger" title="Завершить звонок" aria-label="Завершить звонок" onClick={() => v.hangUp()}>
          <Icon name="hangUp" size={18} />
        </button>
      </div>
      {adding && <AddToCallDialog onClose={() => setAdding(false)} />}
    </section>
  );
}
