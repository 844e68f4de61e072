import { useVoice } from '../voiceContext';
import { sliderValue } from './callLayout';

/** One person's playback volume, 0–200 % in steps of 5, with its value; the call screen and the audio menu share it. */
export function VolumeSlider({ username, name, valueClass }: { username: string; name: string; valueClass?: string }) {
  const v = useVoice();
  const value = sliderValue(v.volumes.value[username]);
  return (
    <>
      <input
        type="range"
        min={0}
        max={200}
        step={5}
        value={value}
        aria-label={`Громкость ${name}`}
        onInput={(e) => v.setUserVolume(username, Number((e.currentTarget as HTMLInputElement).value) / 100)}
      />
      <span class={valueClass}>{value}%</span>
    </>
  );
}
