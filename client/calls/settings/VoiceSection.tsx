import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { AudioProcessing } from '../transport/microphone';
import { keyLabel, type VoiceTuning } from '../voiceSettings';
import { useVoice } from '../voiceContext';
import { MicTest, thresholdMark } from './micTest';
import './voiceSection.css';

interface Device {
  deviceId: string;
  label: string;
}

const SWITCHES: Array<{ flag: keyof AudioProcessing; label: string; hint: string }> = [
  { flag: 'noiseSuppression', label: 'Шумоподавление', hint: 'Убирает фоновый шум: клавиатуру, вентилятор, гул' },
  { flag: 'echoCancellation', label: 'Эхоподавление', hint: 'Убирает эхо от динамиков, попавшее в микрофон' },
  { flag: 'autoGainControl', label: 'Автоусиление громкости', hint: 'Выравнивает громкость, если говоришь тихо или громко' },
];

/** The devices of one kind, each named by its label or, without one, the kind word and the start of its id. */
export function deviceOptions(devices: Array<{ kind: string; deviceId: string; label: string }>, kind: MediaDeviceKind, word: string): Device[] {
  return devices.filter((d) => d.kind === kind).map((d) => ({ deviceId: d.deviceId, label: d.label || `${word} ${d.deviceId.slice(0, 6)}` }));
}

async function listDevices(): Promise<Array<{ kind: string; deviceId: string; label: string }>> {
  const media = typeof navigator === 'undefined' ? undefined : navigator.mediaDevices;
  if (!media) return [];
  try {
    // Labels are only given once the page may capture: a short capture asks for that and is stopped at once.
    const probe = await media.getUserMedia({ audio: true, video: false });
    for (const t of probe.getTracks()) t.stop();
  } catch {
    // without permission the list comes unlabelled or empty
  }
  try {
    return await media.enumerateDevices();
  } catch {
    return [];
  }
}

/** One device choice: the system default first, then the devices of that kind. */
function DeviceSelect(p: { title: string; devices: Device[]; value: string; onChange: (id: string) => void }) {
  return (
    <label class="settings-form">
      <span class="settings-block__title">{p.title}</span>
      <select class="input" value={p.value} onChange={(e) => p.onChange(e.currentTarget.value)}>
        <option value="">По умолчанию</option>
        {p.devices.map((d) => (
          <option key={d.deviceId} value={d.deviceId}>
            {d.label}
          </option>
        ))}
      </select>
    </label>
  );
}

/** "Голос и звук": devices, microphone processing, transmit mode, gain and a microphone test. */
export function VoiceSection({ active }: { active: boolean }) {
  const v = useVoice();
  const tuning = v.voiceTuning.value;
  const processing = v.audioProcessing.value;
  const [devices, setDevices] = useState<Array<{ kind: string; deviceId: string; label: string }>>([]);
  const [capturing, setCapturing] = useState(false);
  const [testing, setTesting] = useState(false);
  const [level, setLevel] = useState(0);
  const test = useMemo(() => new MicTest(setLevel), []);
  const gainRef = useRef(tuning.micGain);
  gainRef.current = tuning.micGain;

  useEffect(() => {
    if (!active) return;
    let live = true;
    void listDevices().then((list) => live && setDevices(list));
    return () => {
      live = false;
    };
  }, [active]);

  // The test runs only while the section is open and restarts on a new device or processing.
  useEffect(() => {
    if (!active || !testing) return;
    void test.start(v.micId.value, processing, gainRef.current);
    return () => test.stop();
  }, [active, testing, v.micId.value, processing]);
  useEffect(() => test.setGain(tuning.micGain), [tuning.micGain]);

  // Key capture: the next key pressed anywhere becomes the push-to-talk key.
  useEffect(() => {
    if (!capturing) return;
    const take = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopPropagation();
      setTuning({ pttKey: e.code });
      setCapturing(false);
    };
    window.addEventListener('keydown', take, true);
    return () => window.removeEventListener('keydown', take, true);
  }, [capturing]);

  const setTuning = (change: Partial<VoiceTuning>) => v.setVoiceTuning({ ...v.voiceTuning.value, ...change });
  const mics = deviceOptions(devices, 'audioinput', 'Микрофон');
  const speakers = deviceOptions(devices, 'audiooutput', 'Динамик');
  const showMark = tuning.inputMode === 'voice' && tuning.vadThreshold > 0;

  return (
    <div class="settings-stack voice-settings">
      <DeviceSelect title="Микрофон" devices={mics} value={v.micId.value} onChange={(id) => v.setMicId(id)} />
      <DeviceSelect title="Динамик" devices={speakers} value={v.spkId.value} onChange={(id) => v.setSpkId(id)} />

      <h4 class="settings-block__title">Обработка микрофона</h4>
      {SWITCHES.map(({ flag, label, hint }) => (
        <label class="settings-switch" key={flag}>
          <span class="settings-switch__text">
            <span class="settings-switch__label">{label}</span>
            <span class="settings-hint">{hint}</span>
          </span>
          <span class="switch">
            <input
              type="checkbox"
              role="switch"
              aria-label={label}
              checked={processing[flag]}
              onChange={(e) => v.setAudioProcessing({ ...v.audioProcessing.value, [flag]: e.currentTarget.checked })}
            />
            <span class="switch__track" />
          </span>
        </label>
      ))}
      <p class="settings-hint">Применится при следующем включении микрофона</p>

      <h4 class="settings-block__title">Режим микрофона</h4>
      <div class="voice-settings__segments" role="group" aria-label="Режим микрофона">
        {(
          [
            ['voice', 'Активация голосом'],
            ['ptt', 'Рация'],
          ] as const
        ).map(([mode, label]) => (
          <button
            key={mode}
            type="button"
            class={tuning.inputMode === mode ? 'btn btn--primary' : 'btn btn--ghost'}
            aria-pressed={tuning.inputMode === mode}
            onClick={() => setTuning({ inputMode: mode })}
          >
            {label}
          </button>
        ))}
      </div>

      {tuning.inputMode === 'voice' ? (
        <label class="settings-form">
          <span>Порог активации: {tuning.vadThreshold === 0 ? 'выкл (передавать всегда)' : `${tuning.vadThreshold}%`}</span>
          <input
            type="range"
            min={0}
            max={100}
            step={1}
            aria-label="Порог активации"
            value={tuning.vadThreshold}
            onInput={(e) => setTuning({ vadThreshold: Number(e.currentTarget.value) })}
          />
          <span class="settings-hint">Микрофон открывается, когда громкость выше порога. 0 — передавать всегда.</span>
        </label>
      ) : (
        <div class="settings-form">
          <span>Клавиша рации</span>
          <button type="button" class="btn btn--ghost" aria-label="Клавиша рации" onClick={() => setCapturing(true)}>
            {capturing ? 'Нажмите клавишу…' : keyLabel(tuning.pttKey)}
          </button>
          <span class="settings-hint">Пока клавиша зажата — вас слышно. Работает на десктопе и в браузере.</span>
        </div>
      )}

      <label class="settings-form">
        <span>Громкость микрофона: {tuning.micGain}%</span>
        <input
          type="range"
          min={0}
          max={200}
          step={5}
          aria-label="Громкость микрофона"
          value={tuning.micGain}
          onInput={(e) => setTuning({ micGain: Number(e.currentTarget.value) })}
        />
      </label>

      <h4 class="settings-block__title">Тест микрофона</h4>
      <div class="voice-settings__test">
        <button type="button" class="btn btn--ghost" onClick={() => setTesting((t) => !t)}>
          {testing ? 'Остановить' : 'Проверить'}
        </button>
        <div class="voice-meter" role="meter" aria-label="Уровень микрофона" aria-valuemin={0} aria-valuemax={100} aria-valuenow={level}>
          <div class="voice-meter__fill" style={{ width: `${level}%` }} />
          {showMark && <div class="voice-meter__mark" data-testid="threshold-mark" style={{ left: `${thresholdMark(tuning.vadThreshold)}%` }} />}
        </div>
      </div>
      <p class="settings-hint">
        Скажите что-нибудь — увидите уровень.{showMark ? ' Метка — порог активации.' : ''} Тонкая настройка работает на новом голосовом движке (Halcyra).
      </p>
    </div>
  );
}
