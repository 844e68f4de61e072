import { socketOrigin } from './origin.js';

/**
 * The content policy of the web edition: the one the desktop host puts on the packaged client (its own
 * files, the service over http(s) and ws(s), images and media from https), with the service as the page's
 * own origin, and no framing by any page, since the session token sits in the page's storage.
 */
export function webEditionPolicy(origin: string): string {
  const self = `'self' ${origin}`;
  return [
    "default-src 'self'",
    "script-src 'self'",
    `connect-src ${self} ${socketOrigin(origin)} https: wss:`,
    `img-src ${self} data: blob: https:`,
    `media-src ${self} data: blob: https:`,
    "style-src 'self' 'unsafe-inline'",
    "font-src 'self' data:",
    "frame-ancestors 'none'",
  ].join('; ');
}
