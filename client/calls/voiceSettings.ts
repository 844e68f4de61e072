/** The call settings kept on the device, read leniently: a value that does not parse gives its default. */
import type { KeyValueStore } from '../core/platform/keyValueStore';
import type { AudioProcessing, TransmitMode } from './transport/microphone';

export type InputMode = 'voice' | 'ptt';

export interface VoiceTuning {
  inputMode: InputMode;
  /** Percent 0–100; 0 transmits always. */
  vadThreshold: number;
  /** Percent 0–200. */
  micGain: number;
  /** A physical key code such as `Space` or `ControlLeft`. */
  pttKey: string;
}

export const DEFAULT_PROCESSING: AudioProcessing = { echoCancellation: true, noiseSuppression: true, autoGainControl: true };
export const DEFAULT_TUNING: VoiceTuning = { inputMode: 'voice', vadThreshold: 0, micGain: 100, pttKey: 'Space' };

export const SETTING_KEYS = {
  micId: 'micId',
  spkId: 'spkId',
  camId: 'camId',
  audioProcessing: 'audioProcessing',
  voiceTuning: 'voiceTuning',
  userVolumes: 'userVolumes',
  mutedUsers: 'mutedUsers',
} as const;

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

function parsed(raw: string | null): unknown {
  if (raw === null) return undefined;
  try {
    return JSON.parse(raw) as unknown;
  } catch {
    return undefined;
  }
}

export function readProcessing(raw: string | null): AudioProcessing {
  const v = parsed(raw);
  if (!isObject(v)) return { ...DEFAULT_PROCESSING };
  return {
    echoCancellation: v.echoCancellation !== false,
    noiseSuppression: v.noiseSuppression !== false,
    autoGainControl: v.autoGainControl !== false,
  };
}

export function readTuning(raw: string | null): VoiceTuning {
  const v = parsed(raw);
  if (!isObject(v)) return { ...DEFAULT_TUNING };
  const num = (x: unknown) => typeof x === 'number' && Number.isFinite(x);
  return {
    inputMode: v.inputMode === 'ptt' ? 'ptt' : 'voice',
    vadThreshold: num(v.vadThreshold) ? clamp(v.vadThreshold as number, 0, 100) : DEFAULT_TUNING.vadThreshold,
    micGain: num(v.micGain) ? clamp(v.micGain as number, 0, 200) : DEFAULT_TUNING.micGain,
    pttKey: typeof v.pttKey === 'string' && v.pttKey !== '' ? v.pttKey : DEFAULT_TUNING.pttKey,
  };
}

export function readVolumes(raw: string | null): Record<string, number> {
  const v = parsed(raw);
  const out: Record<string, number> = {};
  if (!isObject(v)) return out;
  for (const [name, factor] of Object.entries(v)) if (typeof factor === 'number' && Number.isFinite(factor)) out[name] = factor;
  return out;
}

export function readMutedUsers(raw: string | null): Set<string> {
  const v = parsed(raw);
  return new Set(Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);
}

/** What the microphone transmits under the tuning: push-to-talk, voice activation above a level, or always. */
export function transmitPolicy(t: VoiceTuning): { mode: TransmitMode; threshold: number } {
  const mode: TransmitMode = t.inputMode === 'ptt' ? 'ptt' : t.vadThreshold > 0 ? 'vad' : 'open';
  return { mode, threshold: (clamp(t.vadThreshold, 0, 100) / 100) * 0.25 };
}

const KEY_NAMES: Record<string, string> = {
  Space: 'Пробел',
  ArrowUp: '↑',
  ArrowDown: '↓',
  ArrowLeft: '←',
  ArrowRight: '→',
  ControlLeft: 'Ctrl',
  ControlRight: 'Ctrl',
  ShiftLeft: 'Shift',
  ShiftRight: 'Shift',
  AltLeft: 'Alt',
  AltRight: 'Alt',
  Backquote: '`',
  Enter: 'Enter',
  Tab: 'Tab',
};

/** How a push-to-talk key code is shown. */
export function keyLabel(code: string): string {
  if (!code) return '—';
  if (KEY_NAMES[code]) return KEY_NAMES[code];
  if (code.startsWith('Key')) return code.slice(3);
  if (code.startsWith('Digit')) return code.slice(5);
  return code;
}

/** The settings as read once at start. */
export function readAll(store: KeyValueStore) {
  return {
    micId: store.get(SETTING_KEYS.micId) ?? '',
    spkId: store.get(SETTING_KEYS.spkId) ?? '',
    camId: store.get(SETTING_KEYS.camId) ?? '',
    audioProcessing: readProcessing(store.get(SETTING_KEYS.audioProcessing)),
    voiceTuning: readTuning(store.get(SETTING_KEYS.voiceTuning)),
    volumes: readVolumes(store.get(SETTING_KEYS.userVolumes)),
    mutedUsers: readMutedUsers(store.get(SETTING_KEYS.mutedUsers)),
  };
}
