import { lookup as dnsLookup, type LookupAddress } from 'node:dns';
import http from 'node:http';
import https from 'node:https';
import { isIP, type LookupFunction } from 'node:net';

export interface SafeFetchOptions {
  /** `host:port` pairs that may be reached although they are internal (test pages on loopback). */
  admittedHosts: ReadonlySet<string>;
  timeoutMs: number;
  maxBytes: number;
  maxRedirects: number;
}

export type FetchOutcome =
  | { ok: true; url: string; contentType: string; body: Buffer }
  | { ok: false; refused: boolean; reason: string };

export class RefusedAddress extends Error {}

const DEFAULT_PORT: Record<string, string> = { 'http:': '80', 'https:': '443' };
const hostOf = (u: URL) => u.hostname.replace(/^\[|\]$/g, '');
const hostKey = (u: URL) => `${u.hostname}:${u.port || DEFAULT_PORT[u.protocol]}`;

/** A page URL this service may fetch: http or https, with no internal literal address unless admitted. */
export function checkTarget(raw: string, opts: Pick<SafeFetchOptions, 'admittedHosts'>, isInternal: (a: string) => boolean): URL {
  let u: URL;
  try {
    u = new URL(raw);
  } catch {
    throw new RefusedAddress('not a URL');
  }
  if (u.protocol !== 'http:' && u.protocol !== 'https:') throw new RefusedAddress('scheme');
  if (opts.admittedHosts.has(hostKey(u))) return u;
  const host = hostOf(u);
  if (isIP(host) && isInternal(host)) throw new RefusedAddress(`internal address ${host}`);
  return u;
}

/**
 * Resolves a name and refuses it when any of its addresses is internal; the connection then uses the checked
 * address, so a second, different answer of the name server cannot slip in between.
 */
function guardedLookup(isInternal: (a: string) => boolean): LookupFunction {
  return (hostname, options, callback) => {
    dnsLookup(hostname, { all: true, family: options.family ?? 0 }, (err, addresses: LookupAddress[]) => {
      if (err) return callback(err, '', 0);
      const bad = addresses.find((a) => isInternal(a.address));
      if (bad || addresses.length === 0) {
        return callback(new RefusedAddress(`${hostname} resolves to an internal address`), '', 0);
      }
      if ((options as { all?: boolean }).all) return (callback as unknown as (e: null, a: LookupAddress[]) => void)(null, addresses);
      callback(null, addresses[0]!.address, addresses[0]!.family);
    });
  };
}

function requestOnce(
  u: URL,
  opts: SafeFetchOptions,
  isInternal: (a: string) => boolean,
  deadline: number,
): Promise<{ status: number; location?: string; contentType: string; body: Buffer }> {
  return new Promise((resolve, reject) => {
    const admitted = opts.admittedHosts.has(hostKey(u));
    const lib = u.protocol === 'https:' ? https : http;
    const req = lib.request(
      u,
      {
        method: 'GET',
        headers: { 'User-Agent': 'SolmarekLinkPreview/1.0', Accept: 'text/html,application/xhtml+xml;q=0.9,*/*;q=0.1' },
        lookup: admitted ? undefined : guardedLookup(isInternal),
        timeout: Math.max(1, deadline - Date.now()),
        agent: false,
      },
      (res) => {
        const status = res.statusCode ?? 0;
        const contentType = String(res.headers['content-type'] ?? '');
        if (status >= 300 && status < 400) {
          res.resume();
          resolve({ status, location: res.headers.location, contentType, body: Buffer.alloc(0) });
          return;
        }
        const chunks: Buffer[] = [];
        let size = 0;
        const finish = () => {
          clearTimeout(timer);
          resolve({ status, contentType, body: Buffer.concat(chunks) });
        };
        // Only the head of a page matters; a page that goes on is cut at the size limit.
        res.on('data', (chunk: Buffer) => {
          const room = opts.maxBytes - size;
          chunks.push(room < chunk.length ? chunk.subarray(0, room) : chunk);
          size += Math.min(room, chunk.length);
          if (size >= opts.maxBytes) {
            res.destroy();
            finish();
          }
        });
        res.on('end', finish);
        res.on('error', (e) => {
          clearTimeout(timer);
          reject(e);
        });
      },
    );
    // The whole exchange, not only an idle socket, must end by the deadline.
    const timer = setTimeout(() => req.destroy(new Error('timed out')), Math.max(1, deadline - Date.now()));
    req.on('timeout', () => req.destroy(new Error('timed out')));
    req.on('error', (e) => {
      clearTimeout(timer);
      reject(e);
    });
    req.end();
  });
}

/** Fetches a page for its preview, following a few redirects, each one checked like the first address. */
export async function safeFetch(raw: string, opts: SafeFetchOptions, isInternal: (a: string) => boolean): Promise<FetchOutcome> {
  const deadline = Date.now() + opts.timeoutMs;
  let target: URL;
  try {
    target = checkTarget(raw, opts, isInternal);
  } catch (e) {
    return { ok: false, refused: true, reason: (e as Error).message };
  }
  for (let hop = 0; ; hop++) {
    let answer;
    try {
      answer = await requestOnce(target, opts, isInternal, deadline);
    } catch (e) {
      return { ok: false, refused: e instanceof RefusedAddress, reason: (e as Error).message };
    }
    if (answer.location !== undefined) {
      if (hop >= opts.maxRedirects) return { ok: false, refused: false, reason: 'too many redirects' };
      try {
        target = checkTarget(new URL(answer.location, target).toString(), opts, isInternal);
      } catch (e) {
        return { ok: false, refused: true, reason: (e as Error).message };
      }
      continue;
    }
    if (answer.status < 200 || answer.status > 299) return { ok: false, refused: false, reason: `status ${answer.status}` };
    return { ok: true, url: target.toString(), contentType: answer.contentType, body: answer.body };
  }
}
