import { ApiError, type ErrorBody } from './apiError';
import { xhrUploader } from './upload';

export type SessionEvent = { kind: 'unauthorized' } | { kind: 'banned'; message: string };
export type SessionEventHandler = (event: SessionEvent) => void;

export interface RequestOptions {
  method?: string;
  headers?: Record<string, string>;
  /** A JSON text. */
  body?: string;
}

export interface UploadDescriptor {
  url: string;
  name: string;
  type: string;
  size: number;
}

export type JsonObject = Record<string, unknown>;

export interface TransportDeps {
  origin: string;
  fetch: typeof fetch;
  setTimeout?: (fn: () => void, ms: number) => unknown;
  clearTimeout?: (handle: unknown) => void;
}

export const REQUEST_TIMEOUT_MS = 20000;

const TEXT = {
  timeout: 'Сервер слишком долго не отвечает',
  network: 'Не удалось связаться с сервером',
};

type Sent = { ok: true; response: Response } | { ok: false; timedOut: boolean };

/** Reads a body as JSON; an empty or non-JSON body, or a bare scalar, is {}. A list stays a list (some answers are one). */
async function readJsonObject(response: Response): Promise<JsonObject> {
  let text: string;
  try {
    text = await response.text();
  } catch {
    return {};
  }
  if (!text) return {};
  try {
    const parsed: unknown = JSON.parse(text);
    return parsed !== null && typeof parsed === 'object' ? (parsed as JsonObject) : {};
  } catch {
    return {};
  }
}

function errorText(body: JsonObject, status: number): string {
  const e = body.error;
  return typeof e === 'string' && e !== '' ? e : `Ошибка ${status}`;
}

/** The one way to the service: the origin loop, the response-head timer, error records and session events. */
export class Transport {
  private readonly candidates: string[];
  private current: string;
  private readonly fixedOrigin: string;
  private mediaToken = '';
  private sessionHandler: SessionEventHandler | null = null;
  private readonly deps: TransportDeps;

  constructor(deps: TransportDeps) {
    this.deps = deps;
    this.fixedOrigin = deps.origin;
    this.current = deps.origin;
    this.candidates = [deps.origin];
  }

  serviceOrigin(): string {
    return this.current;
  }

  setMediaToken(token: string | null | undefined): void {
    this.mediaToken = token ?? '';
  }

  getMediaToken(): string {
    return this.mediaToken;
  }

  setSessionEventHandler(handler: SessionEventHandler | null): void {
    this.sessionHandler = handler;
  }

  /** Tries each candidate origin in turn; the timer covers only the wait for the response head. */
  private async send(path: string, init: RequestInit): Promise<Sent> {
    const setT = this.deps.setTimeout ?? ((fn, ms) => globalThis.setTimeout(fn, ms));
    const clearT = this.deps.clearTimeout ?? ((h) => globalThis.clearTimeout(h as ReturnType<typeof setTimeout>));
    let last: Sent = { ok: false, timedOut: false };
    for (const origin of [...this.candidates]) {
      const controller = new AbortController();
      let timedOut = false;
      const timer = setT(() => {
        timedOut = true;
        controller.abort();
      }, REQUEST_TIMEOUT_MS);
      try {
        const response = await this.deps.fetch(origin + path, { ...init, signal: controller.signal });
        this.current = origin;
        return { ok: true, response };
      } catch {
        last = { ok: false, timedOut };
      } finally {
        clearT(timer);
      }
    }
    return last;
  }

  async request(path: string, options: RequestOptions = {}, token?: string | null): Promise<JsonObject> {
    const headers: Record<string, string> = { ...(options.headers ?? {}) };
    if (options.body !== undefined) headers['Content-Type'] = 'application/json';
    if (token) headers['Authorization'] = `Bearer ${token}`;
    // Answers are private (history pages, keys) and read once: the engine's HTTP cache would only store a copy of
    // each one, page after page of a whole-history search, to be revalidated never. The session travels in the
    // Authorization header alone, so cookies are not looked up either.
    const sent = await this.send(path, { method: options.method ?? 'GET', headers, body: options.body, cache: 'no-store', credentials: 'omit' });
    if (!sent.ok) throw new ApiError(sent.timedOut ? TEXT.timeout : TEXT.network, 0);
    const { response } = sent;
    const body = await readJsonObject(response);
    if (response.status < 200 || response.status > 299) {
      if (response.status === 401) {
        this.deliver({ kind: 'unauthorized' });
      } else if (response.status === 403 && body.code === 'banned') {
        this.deliver({ kind: 'banned', message: typeof body.error === 'string' ? body.error : '' });
      }
      throw new ApiError(errorText(body, response.status), response.status, body as ErrorBody);
    }
    return body;
  }

  /** Sends a file to the origin that last answered, with progress; rejects with a Russian text. */
  upload(file: Blob & { name?: string }, token?: string | null, onProgress: (fraction: number) => void = () => undefined, signal?: AbortSignal): Promise<UploadDescriptor> {
    const named = file instanceof File ? file : new File([file], file.name ?? 'file', { type: file.type });
    return xhrUploader(`${this.current}/upload`, token)(named, onProgress, signal);
  }

  /** Turns a stored path into a loadable URL; files under /uploads/ carry the media token as `t`. */
  resolveUrl(path: string): string {
    if (/^(https?|data|blob):/i.test(path)) return path;
    let p = path.startsWith('/') ? path : `/${path}`;
    if (this.mediaToken && p.startsWith('/uploads/')) {
      p += `${p.includes('?') ? '&' : '?'}t=${encodeURIComponent(this.mediaToken)}`;
    }
    return this.fixedOrigin + p;
  }

  private deliver(event: SessionEvent): void {
    try {
      this.sessionHandler?.(event);
    } catch (e) {
      console.error('Session event handler failed:', e);
    }
  }
}
