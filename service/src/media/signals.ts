/** The media server's signalling: one JSON text frame {event, data} per message, both ways. */

export const MEDIA_PROTOCOL_VERSION = 1;

export type MediaSource = 'microphone' | 'camera' | 'screen';
export const MEDIA_SOURCES: readonly MediaSource[] = ['microphone', 'camera', 'screen'];

export interface MediaState {
  micMuted: boolean;
  cameraOn: boolean;
  screenOn: boolean;
}

export interface ClientSignal {
  event: string;
  data: unknown;
}

/** A frame from a client as a signal, or undefined when it is not a JSON object with an event name. */
export function parseSignal(frame: string): ClientSignal | undefined {
  let value: unknown;
  try {
    value = JSON.parse(frame);
  } catch {
    return undefined;
  }
  if (!value || typeof value !== 'object' || Array.isArray(value)) return undefined;
  const { event, data } = value as { event?: unknown; data?: unknown };
  return typeof event === 'string' ? { event, data } : undefined;
}

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);

/** A `state` payload; undefined unless all three flags are booleans. */
export function parseMediaState(data: unknown): MediaState | undefined {
  if (!isObject(data)) return undefined;
  const { micMuted, cameraOn, screenOn } = data;
  if (typeof micMuted !== 'boolean' || typeof cameraOn !== 'boolean' || typeof screenOn !== 'boolean') return undefined;
  return { micMuted, cameraOn, screenOn };
}

/** An `answer` payload; undefined unless it is an answer with a description. */
export function parseAnswer(data: unknown): { type: 'answer'; sdp: string } | undefined {
  if (!isObject(data) || data.type !== 'answer' || typeof data.sdp !== 'string' || !data.sdp) return undefined;
  return { type: 'answer', sdp: data.sdp };
}

/** A `candidate` payload in the standard JSON form; undefined when the candidate line is missing. */
export function parseCandidate(
  data: unknown,
): { candidate: string; sdpMid?: string; sdpMLineIndex?: number; usernameFragment?: string } | undefined {
  if (!isObject(data) || typeof data.candidate !== 'string') return undefined;
  return {
    candidate: data.candidate,
    sdpMid: typeof data.sdpMid === 'string' ? data.sdpMid : undefined,
    sdpMLineIndex: typeof data.sdpMLineIndex === 'number' ? data.sdpMLineIndex : undefined,
    usernameFragment: typeof data.usernameFragment === 'string' ? data.usernameFragment : undefined,
  };
}

export const signalTexts = {
  notJson: 'Сигнал не разобран',
  notAuthenticated: 'Сначала нужна авторизация',
  badToken: 'Токен комнаты недействителен или истёк',
  alreadyAuthenticated: 'Авторизация уже пройдена',
  badState: 'Некорректное состояние медиа',
  badAnswer: 'Некорректный WebRTC answer',
  badCandidate: 'Некорректный ICE-кандидат',
  unknownEvent: 'Неизвестное событие',
  authTimeout: 'Авторизация не пришла вовремя',
  binary: 'Бинарные сигналы не поддерживаются',
  stopping: 'Медиа-сервер останавливается',
  evicted: 'Доступ к комнате закрыт',
  roomFull: 'В комнате нет свободных мест',
  tooManyDevices: 'Вы уже в этой комнате с другого устройства',
  tooManySignals: 'Слишком много сигналов — подождите немного',
} as const;
