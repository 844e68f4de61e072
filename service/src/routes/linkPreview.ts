import type { FastifyInstance } from 'fastify';
import type { ServiceContext } from '../http/context.js';
import { HttpError } from '../http/errors.js';
import { requireSession } from '../http/session.js';
import { isInternalAddress } from '../preview/addresses.js';
import { decodePage, readOpenGraph, type LinkPreview } from '../preview/openGraph.js';
import { safeFetch, type SafeFetchOptions } from '../preview/safeFetch.js';

export interface LinkPreviewSettings {
  /** `host:port` pairs admitted although internal: only for test pages on this machine. */
  admittedHosts?: readonly string[];
  timeoutMs?: number;
  maxBytes?: number;
}

const CACHE_MS = 15 * 60 * 1000;
const FAILURE_CACHE_MS = 60 * 1000;
const MAX_CACHED = 500;
const MAX_URL_LENGTH = 2048;
const REFUSED_TEXT = 'Предпросмотр этой ссылки недоступен';
const FAILED_TEXT = 'Не удалось получить предпросмотр ссылки';

type Answer = { ok: true; preview: LinkPreview } | { ok: false; status: number; text: string };

export function linkPreviewRoutes(app: FastifyInstance, ctx: ServiceContext, settings: LinkPreviewSettings = {}): void {
  const options: SafeFetchOptions = {
    admittedHosts: new Set(settings.admittedHosts ?? []),
    timeoutMs: settings.timeoutMs ?? 5000,
    maxBytes: settings.maxBytes ?? 512 * 1024,
    maxRedirects: 3,
  };
  const cache = new Map<string, { answer: Answer; until: number }>();
  // One fetch per address at a time: requests that overlap wait for the same answer.
  const running = new Map<string, Promise<Answer>>();

  const fetchPreview = async (url: string): Promise<Answer> => {
    const got = await safeFetch(url, options, isInternalAddress);
    if (!got.ok) return got.refused ? { ok: false, status: 400, text: REFUSED_TEXT } : { ok: false, status: 502, text: FAILED_TEXT };
    const type = got.contentType.toLowerCase();
    if (type && !type.includes('html')) return { ok: true, preview: {} };
    return { ok: true, preview: readOpenGraph(decodePage(got.body, got.contentType), got.url) };
  };

  app.get('/og-preview', async (req) => {
    requireSession(ctx.db, req);
    const url = (req.query as { url?: unknown }).url;
    if (typeof url !== 'string' || url === '' || url.length > MAX_URL_LENGTH) throw new HttpError(400, 'Укажите ссылку');
    const now = Date.now();
    const hit = cache.get(url);
    let answer: Answer;
    if (hit && hit.until > now) {
      answer = hit.answer;
    } else {
      let p = running.get(url);
      if (!p) {
        p = fetchPreview(url).finally(() => running.delete(url));
        running.set(url, p);
      }
      answer = await p;
      if (cache.size >= MAX_CACHED && !cache.has(url)) cache.delete(cache.keys().next().value!);
      cache.set(url, { answer, until: Date.now() + (answer.ok ? CACHE_MS : FAILURE_CACHE_MS) });
    }
    if (!answer.ok) throw new HttpError(answer.status, answer.text);
    return answer.preview;
  });
}
