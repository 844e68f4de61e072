/** Recording a voice message: the container, the file it becomes, and the recording's life from start to stop. */
import { clockText } from '../../widgets/attachments/waveform';

export const VOICE_TEXTS = {
  record: 'Записать голосовое',
  cancel: 'Отменить запись',
  send: 'Отправить голосовое',
  micDenied: 'Нет доступа к микрофону',
  sending: 'Отправка голосового…',
  failed: 'Не удалось отправить голосовое',
} as const;

/** A recording this long stops and goes out by itself. */
export const VOICE_LIMIT_S = 300;

/** Containers in the order they are tried; Opus in WebM first, as Chromium and Firefox record it. */
export const CONTAINERS = ['audio/webm;codecs=opus', 'audio/webm', 'audio/ogg;codecs=opus', 'audio/mp4'] as const;

/** The first container the platform records, or '' to let it pick its own. */
export function chooseContainer(isSupported: (type: string) => boolean): string {
  for (const type of CONTAINERS) {
    try {
      if (isSupported(type)) return type;
    } catch {
      /* a platform that throws on the question does not support that type */
    }
  }
  return '';
}

/** The MIME type without its parameters: "audio/webm;codecs=opus" → "audio/webm". */
export function bareType(type: string): string {
  return (type.split(';', 1)[0] ?? '').trim().toLowerCase();
}

/** "Голосовое сообщение.ogg" / ".m4a" / ".webm" by the container. */
export function voiceFileName(type: string): string {
  const t = type.toLowerCase();
  const ext = t.includes('ogg') ? 'ogg' : t.includes('mp4') ? 'm4a' : 'webm';
  return `Голосовое сообщение.${ext}`;
}

export const recordingLabel = (seconds: number) => `Запись… ${clockText(seconds)}`;

/** The part of MediaRecorder used here. */
export interface RecorderLike {
  readonly mimeType: string;
  start(): void;
  stop(): void;
}

/** What a recorder reports: each piece of data, then its end. */
export interface RecorderEvents {
  data(chunk: Blob): void;
  stop(): void;
}

/** What a recording needs from the platform; the browser's own by default, stand-ins in tests. */
export interface RecordingSeams {
  getUserMedia(constraints: MediaStreamConstraints): Promise<Pick<MediaStream, 'getTracks'>>;
  isTypeSupported(type: string): boolean;
  createRecorder(stream: Pick<MediaStream, 'getTracks'>, type: string, on: RecorderEvents): RecorderLike;
  /** Calls `tick` every `ms`; the answer stops it. */
  every(ms: number, tick: () => void): () => void;
}

export const browserSeams: RecordingSeams = {
  getUserMedia: (c) => navigator.mediaDevices.getUserMedia(c),
  isTypeSupported: (t) => typeof MediaRecorder !== 'undefined' && MediaRecorder.isTypeSupported(t),
  createRecorder(stream, type, on) {
    const r = new MediaRecorder(stream as MediaStream, type ? { mimeType: type } : undefined);
    r.ondataavailable = (e) => on.data(e.data);
    r.onstop = () => on.stop();
    return r;
  },
  every(ms, tick) {
    const id = setInterval(tick, ms);
    return () => clearInterval(id);
  },
};

export interface RecordingState {
  recording: boolean;
  seconds: number;
}

export type StartResult = 'started' | 'denied' | 'busy';

/** One recording: its recorder, microphone, timer, and what became of it. */
interface Session {
  recorder: RecorderLike;
  stream: Pick<MediaStream, 'getTracks'>;
  container: string;
  stopTimer: () => void;
  chunks: Blob[];
  discard: boolean;
  ended: boolean;
}

/**
 * One recording at a time. `start` asks for the microphone; the finished file is handed to `onFile` unless the
 * recording was discarded or nothing was recorded. Every way out (send, discard, the limit, `dispose`) releases
 * the microphone and the timer.
 */
export class VoiceRecorder {
  private state: RecordingState = { recording: false, seconds: 0 };
  private session: Session | null = null;
  private starting = false;
  /** Raised by every start and every dispose; a microphone that arrives for an older one is let go at once. */
  private generation = 0;

  constructor(
    private readonly onChange: (s: RecordingState) => void,
    private readonly seams: RecordingSeams = browserSeams,
  ) {}

  get current(): RecordingState {
    return this.state;
  }

  async start(onFile: (file: File) => void): Promise<StartResult> {
    if (this.session || this.starting) return 'busy';
    const generation = ++this.generation;
    this.starting = true;
    let stream: Pick<MediaStream, 'getTracks'>;
    try {
      stream = await this.seams.getUserMedia({ audio: true, video: false });
    } catch {
      if (generation === this.generation) this.starting = false;
      return 'denied';
    }
    if (generation !== this.generation) {
      release(stream);
      return 'busy';
    }
    this.starting = false;
    const container = chooseContainer((t) => this.seams.isTypeSupported(t));
    const session: Session = { recorder: null!, stream, container, stopTimer: () => undefined, chunks: [], discard: false, ended: false };
    try {
      session.recorder = this.seams.createRecorder(stream, container, {
        data: (chunk) => {
          if (!session.ended && chunk && chunk.size > 0) session.chunks.push(chunk);
        },
        // The platform may also end a recording by itself (the device went away): what was recorded still goes.
        stop: () => this.ended(session, onFile),
      });
      session.recorder.start();
    } catch {
      release(stream);
      return 'denied';
    }
    this.session = session;
    session.stopTimer = this.seams.every(1000, () => this.tick(session));
    this.set({ recording: true, seconds: 0 });
    return 'started';
  }

  /** Stops and sends what was recorded. */
  finish(): void {
    this.stop(false);
  }

  /** Stops and throws the recording away. */
  cancel(): void {
    this.stop(true);
  }

  /** The screen goes: nothing is sent, and a microphone still being granted is let go when it comes. */
  dispose(): void {
    this.generation++;
    this.starting = false;
    this.stop(true);
  }

  private tick(session: Session): void {
    if (this.session !== session) return;
    const seconds = this.state.seconds + 1;
    this.set({ recording: true, seconds });
    if (seconds >= VOICE_LIMIT_S) this.finish();
  }

  private stop(discard: boolean): void {
    const session = this.session;
    if (!session) return;
    session.discard = discard;
    this.release(session);
    // The last data and then the stop event follow; the file is made there.
    session.recorder.stop();
  }

  /** Lets go of the microphone and the timer and leaves the recording state. */
  private release(session: Session): void {
    if (this.session !== session) return;
    this.session = null;
    session.stopTimer();
    release(session.stream);
    this.set({ recording: false, seconds: 0 });
  }

  private ended(session: Session, onFile: (file: File) => void): void {
    if (session.ended) return;
    session.ended = true;
    this.release(session);
    if (session.discard || session.chunks.length === 0) return;
    const type = bareType(session.container || session.recorder.mimeType || 'audio/webm');
    onFile(new File(session.chunks, voiceFileName(type), { type }));
  }

  private set(s: RecordingState): void {
    this.state = s;
    this.onChange(s);
  }
}

function release(stream: Pick<MediaStream, 'getTracks'>): void {
  for (const track of stream.getTracks()) track.stop();
}
