import type { FastifyRequest } from 'fastify';

const HOST_PATTERN = /^[A-Za-z0-9.-]+(:\d{1,5})?$|^\[[0-9A-Fa-f:.]+\](:\d{1,5})?$/;

/**
 * The origin clients reach this service at: the configured public origin when the service sits behind a TLS
 * front, else the scheme and host of the request itself (so a client on any loopback name finds it).
 */
export function serviceOrigin(req: FastifyRequest, configured?: string): string {
  if (configured) return configured;
  const host = req.headers.host;
  if (host && HOST_PATTERN.test(host)) return `${req.protocol}://${host}`;
  const address = req.server.server.address();
  return `${req.protocol}://127.0.0.1:${typeof address === 'object' && address ? address.port : 8080}`;
}

/** The WebSocket origin beside an http(s) origin: ws for http, wss for https. */
export const socketOrigin = (origin: string): string => origin.replace(/^http/, 'ws');

/** A public origin as given in the settings: an http(s) origin with nothing after the host. */
export function checkedOrigin(value: string): string {
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    throw new Error(`not an origin: ${value}`);
  }
  if ((url.protocol !== 'http:' && url.protocol !== 'https:') || url.origin !== value.replace(/\/$/, '')) {
    throw new Error(`not an http(s) origin: ${value}`);
  }
  return url.origin;
}
