import { useRef, useState } from 'preact/hooks';
import { useOutsideClose } from '../../ui/useOutsideClose';
import { chosenDevice, deviceLabel, pickerText, type DeviceKind, type DeviceOption } from './callLayout';

export interface DeviceMenuProps {
  kind: DeviceKind;
  label: string;
  devices: readonly DeviceOption[];
  chosenId: string;
  onChoose: (id: string) => void;
  onClose: () => void;
}

/** The list of devices of one kind; choosing one closes it, and so does a press outside. */
export function DeviceMenu({ kind, label, devices, chosenId, onChoose, onClose }: DeviceMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  useOutsideClose(ref, true, onClose);
  const chosen = chosenDevice(devices, chosenId);
  return (
    <div class="device-menu" role="menu" aria-label={label} ref={ref} data-testid="device-menu">
      {devices.length === 0 && <p class="device-menu__empty">Устройства не найдены</p>}
      {devices.map((d, i) => (
        <button
          key={d.id || i}
          type="button"
          role="menuitemradio"
          aria-checked={i === chosen}
          class={i === chosen ? 'device-menu__item device-menu__item--chosen' : 'device-menu__item'}
          onClick={() => {
            onChoose(d.id);
            onClose();
          }}
        >
          {deviceLabel(d, i, kind)}
        </button>
      ))}
    </div>
  );
}

/** A labelled row that shows the chosen device and opens the menu of its kind. */
export function DevicePicker({ kind, label, devices, chosenId, onChoose }: Omit<DeviceMenuProps, 'onClose'>) {
  const [open, setOpen] = useState(false);
  return (
    <div class="device-picker">
      <span class="device-picker__label">{label}</span>
      <button type="button" class="device-picker__value" aria-haspopup="menu" aria-expanded={open} aria-label={`${label}: ${pickerText(devices, chosenId, kind)}`} onClick={() => setOpen((o) => !o)}>
        {pickerText(devices, chosenId, kind)}
      </button>
      {open && <DeviceMenu kind={kind} label={label} devices={devices} chosenId={chosenId} onChoose={onChoose} onClose={() => setOpen(false)} />}
    </div>
  );
}
