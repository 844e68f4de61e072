import type { FastifyInstance } from 'fastify';
import type { ServiceContext } from '../http/context.js';
import { HttpError } from '../http/errors.js';
import { requireSession } from '../http/session.js';
import { isInternalAddress } from '../preview/addresses.js';
import { decodePage, readOpenGraph, type LinkPreview } from '../preview/openGraph.js';
import { safeFetch, type SafeFetchOptions } from '../preview/safeFetch.js';
import { WindowLimit } from '../util/windowLimit.js';

export interface LinkPreviewSettings {
  /** `host:port` pairs admitted although internal: only for test pages on this machine. */
  admittedHosts?: readonly string[];
  timeoutMs?: number;
  maxBytes?: number;
  /** Page fetches (cache misses) one user may start per minute. */
  perUserPerMinute?: number;
  /** Page fetches running at once, for one user and for the whole service. */
  inFlightPerUser?: number;
  inFlightTotal?: number;
}

const CACHE_MS = 15 * 60 * 1000;
const FAILURE_CACHE_MS = 60 * 1000;
const MAX_CACHED = 500;
const MAX_URL_LENGTH = 2048;
const REFUSED_TEXT = 'Предпросмотр этой ссылки недоступен';
const FAILED_TEXT = 'Не удалось получить предпросмотр ссылки';
const BUSY_TEXT = 'Слишком много запросов предпросмотра — попробуйте позже';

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
  // Each fetch holds a socket and up to maxBytes of memory: a user, or all users together, get a few at a time.
  const started = new WindowLimit(settings.perUserPerMinute ?? 30, 60_000);
  const inFlightPerUser = settings.inFlightPerUser ?? 3;
  const inFlightTotal = settings.inFlightTotal ?? 16;
  const userFetches = new Map<string, number>();
  let totalFetches = 0;

  const fetchPreview = async (url: string): Promise<Answer> => {
    const got = await safeFetch(url, options, isInternalAddress);
    if (!got.ok) return got.refused ? { ok: false, status: 400, text: REFUSED_TEXT } : { ok: false, status: 502, text: FAILED_TEXT };
    const type = got.contentType.toLowerCase();
    if (type && !type.includes('html')) return { ok: true, preview: {} };
    return { ok: true, preview: readOpenGraph(decodePage(got.body, got.contentType), got.url) };
  };

  app.get('/og-preview', async (req) => {
    const { user } = requireSession(ctx.db, req);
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
        const mine = userFetches.get(user.id) ?? 0;
        if (mine >= inFlightPerUser || totalFetches >= inFlightTotal || !started.allow(user.id)) throw new HttpError(429, BUSY_TEXT);
        userFetches.set(user.id, mine + 1);
        totalFetches++;
        p = fetchPreview(url).finally(() => {
          running.delete(url);
          totalFetches--;
          const left = (userFetches.get(user.id) ?? 1) - 1;
          if (left > 0) userFetches.set(user.id, left);
          else userFetches.delete(user.id);
        });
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
