import { useShell } from '../../core/appContext';
import { Avatar } from '../../ui/Avatar';
import { useVoice } from '../voiceContext';
import { DevicePicker } from './DeviceMenu';
import { qualityView } from './callLayout';
import { VolumeSlider } from './VolumeSlider';
import type { DeviceLists } from './useDevices';

export function SignalIcon({ cls }: { cls: string }) {
  return (
    <span class={`signal signal--${cls}`} aria-hidden="true">
      <i />
      <i />
      <i />
    </span>
  );
}

/** "Параметры звонка": who is in the call with their volumes, devices, screen sharing and the link quality. */
export function CallParams({ devices, onAudioMenu }: { devices: DeviceLists; onAudioMenu: (e: MouseEvent, username: string, name: string) => void }) {
  const { store, resolveUrl } = useShell();
  const v = useVoice();
  const me = store.user;
  const peer = v.callPeer.value;
  const peerOnline = !!peer && store.onlineIds.value.has(peer.id);
  const list = v.participants.value;
  const q = qualityView(v.quality.value);
  const active = v.callStatus.value === 'active';
  const ping = v.ping.value;
  const selfRow = (key: string) => (
    <li key={key} class="params__person">
      <Avatar name={store.nameOf(me)} src={me.avatarUrl ? resolveUrl(me.avatarUrl) : null} size={34} online />
      <div class="params__who">
        <span>
          {store.nameOf(me)} (вы){me.isAdmin && <span class="params__admin"> ADMIN</span>}
        </span>
        <small>Вы</small>
      </div>
    </li>
  );
  return (
    <div class="params">
      <section class="params__section">
        <h3 class="params__heading">Участники ({Math.max(1, list.length)})</h3>
        <ul class="params__people">
          {list.length === 0 && selfRow('me')}
          {list.map((p) => {
            if (p.isLocal) return selfRow(p.identity);
            return (
              <li key={p.identity} class="params__person" onContextMenu={(e) => onAudioMenu(e, p.username, p.name)}>
                <Avatar name={p.name} src={p.avatarUrl ? resolveUrl(p.avatarUrl) : null} size={34} online={peerOnline} />
                <div class="params__who">
                  <span>{p.name}</span>
                  <label class="params__volume">
                    <VolumeSlider username={p.username} name={p.name} />
                  </label>
                </div>
              </li>
            );
          })}
          {peer && !list.some((p) => !p.isLocal) && (
            <li class="params__person">
              <Avatar name={store.nameOf(peer)} src={peer.avatarUrl ? resolveUrl(peer.avatarUrl) : null} size={34} online={peerOnline} />
              <div class="params__who">
                <span>{store.nameOf(peer)}</span>
                <small>{peerOnline ? 'звоним…' : store.lastSeenLabel(peer.id, peer.lastSeenAt)}</small>
              </div>
            </li>
          )}
        </ul>
      </section>
      <section class="params__section">
        <h3 class="params__heading">Устройства</h3>
        <DevicePicker kind="mic" label="Микрофон" devices={devices.mics} chosenId={v.micId.value} onChoose={(id) => v.setMicId(id)} />
        <DevicePicker kind="camera" label="Камера" devices={devices.cameras} chosenId={v.camId.value} onChoose={(id) => v.setCamId(id)} />
      </section>
      <section class="params__section">
        <h3 class="params__heading">Демонстрация экрана</h3>
        <p class="params__line">Покажите экран или окно</p>
        <button type="button" class="btn btn--ghost" onClick={() => v.toggleScreen()}>
          {v.screenOn.value ? 'Остановить' : 'Выбрать окно'}
        </button>
      </section>
      <section class="params__section" data-testid="call-quality">
        <h3 class="params__heading">Качество связи</h3>
        <p class="params__line">
          <SignalIcon cls={q.cls} /> {active ? q.label : '—'}
        </p>
        <p class="params__line">{ping === null ? 'Измеряем…' : `Пинг: ${ping} мс`}</p>
      </section>
      <p class="params__tip"> Совет: для лучшего качества используйте проводное подключение.</p>
    </div>
  );
}
