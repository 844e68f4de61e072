import { useEffect, useState } from 'preact/hooks';
import type { DeviceOption } from './callLayout';

export interface DeviceLists {
  mics: DeviceOption[];
  speakers: DeviceOption[];
  cameras: DeviceOption[];
}

const NONE: DeviceLists = { mics: [], speakers: [], cameras: [] };

/** The platform's microphones, speakers and cameras, listed while `active` and again whenever they change. */
export function useDevices(active: boolean): DeviceLists {
  const [lists, setLists] = useState<DeviceLists>(NONE);
  useEffect(() => {
    const media = typeof navigator !== 'undefined' ? navigator.mediaDevices : undefined;
    if (!active || !media?.enumerateDevices) return;
    let live = true;
    const read = () =>
      media.enumerateDevices().then(
        (all) => {
          if (!live) return;
          const of = (kind: MediaDeviceKind) => all.filter((d) => d.kind === kind).map((d) => ({ id: d.deviceId, label: d.label }));
          setLists({ mics: of('audioinput'), speakers: of('audiooutput'), cameras: of('videoinput') });
        },
        () => live && setLists(NONE),
      );
    void read();
    media.addEventListener?.('devicechange', read);
    return () => {
      live = false;
      media.removeEventListener?.('devicechange', read);
    };
  }, [active]);
  return lists;
}
