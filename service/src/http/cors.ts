// Cross-origin callers allowed to use the API with the Authorization header: the desktop host's private
// origins (Linux and Windows) and pages served from a loopback address during development. Nobody else.
const HOST_ORIGINS = new Set(['solmarek://localhost', 'http://solmarek.localhost']);
const LOOPBACK = /^https?:\/\/(localhost|127(\.\d{1,3}){3}|\[::1\])(:\d{1,5})?$/;

export function originAllowed(origin: string | undefined): boolean {
  if (!origin) return false;
  return HOST_ORIGINS.has(origin) || LOOPBACK.test(origin);
}

export const CORS_METHODS = 'GET, POST, PUT, PATCH, DELETE, OPTIONS';
export const CORS_HEADERS = 'Authorization, Content-Type';
