import { useState } from 'preact/hooks';
import { Icon } from '../../ui/icons/Icon';
import { useVoice } from '../voiceContext';
import { DeviceMenu } from './DeviceMenu';
import type { DeviceLists } from './useDevices';

/** The row of call controls under the stage. */
export function CallControls({ narrow, devices, onChat }: { narrow: boolean; devices: DeviceLists; onChat: () => void }) {
  const v = useVoice();
  const [menu, setMenu] = useState<'mic' | 'camera' | null>(null);
  const micOff = v.muted.value || v.micError.value;
  const toggleMenu = (which: 'mic' | 'camera') => setMenu((m) => (m === which ? null : which));
  return (
    <div class="call-controls" role="toolbar" aria-label="Управление звонком">
      <div class="call-controls__group">
        <button
          type="button"
          class={micOff ? 'call-ctl call-ctl--off' : 'call-ctl'}
          disabled={v.micError.value}
          aria-pressed={v.muted.value}
          title={v.muted.value ? 'Включить микрофон' : 'Выключить микрофон'}
          aria-label={v.muted.value ? 'Включить микрофон' : 'Выключить микрофон'}
          onClick={() => v.toggleMute()}
        >
          <Icon name={micOff ? 'micOff' : 'mic'} size={18} />
        </button>
        <button type="button" class="call-ctl call-ctl--caret" aria-haspopup="menu" aria-expanded={menu === 'mic'} onClick={() => toggleMenu('mic')}>
          Микрофон <span aria-hidden="true">▾</span>
        </button>
        {menu === 'mic' && <DeviceMenu kind="mic" label="Микрофон" devices={devices.mics} chosenId={v.micId.value} onChoose={(id) => v.setMicId(id)} onClose={() => setMenu(null)} />}
      </div>
      <div class="call-controls__group">
        <button
          type="button"
          class={v.cameraOn.value ? 'call-ctl call-ctl--on' : 'call-ctl'}
          aria-pressed={v.cameraOn.value}
          title={v.cameraOn.value ? 'Выключить камеру' : 'Включить камеру'}
          aria-label={v.cameraOn.value ? 'Выключить камеру' : 'Включить камеру'}
          onClick={() => v.toggleCamera()}
        >
          <Icon name="camera" size={18} />
        </button>
        <button type="button" class="call-ctl call-ctl--caret" aria-haspopup="menu" aria-expanded={menu === 'camera'} onClick={() => toggleMenu('camera')}>
          Камера <span aria-hidden="true">▾</span>
        </button>
        {menu === 'camera' && <DeviceMenu kind="camera" label="Камера" devices={devices.cameras} chosenId={v.camId.value} onChoose={(id) => v.setCamId(id)} onClose={() => setMenu(null)} />}
      </div>
      <button type="button" class={v.screenOn.value ? 'call-ctl call-ctl--on' : 'call-ctl'} aria-pressed={v.screenOn.value} onClick={() => v.toggleScreen()}>
        <Icon name="screen" size={18} /> Демонстрация
      </button>
      {narrow ? (
        <button type="button" class={v.deafened.value ? 'call-ctl call-ctl--off' : 'call-ctl'} aria-pressed={v.deafened.value} onClick={() => v.toggleDeafen()}>
          <Icon name={v.deafened.value ? 'speakerOff' : 'speaker'} size={18} /> Динамик
        </button>
      ) : (
        <button type="button" class="call-ctl" onClick={onChat}>
          <Icon name="chat" size={18} /> Чат
        </button>
      )}
      <button type="button" class="call-ctl call-ctl--danger" title="Завершить звонок" onClick={() => v.hangUp()}>
        <Icon name="hangUp" size={18} /> Завершить
      </button>
    </div>
  );
}
