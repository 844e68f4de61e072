import type { FastifyInstance } from 'fastify';
import rateLimit from '@fastify/rate-limit';
import { HttpError } from './errors.js';

export interface AuthRateLimit {
  max: number;
  windowMs: number;
}

/** Ten tries a minute per address is more than a person mistyping needs and too few for guessing. */
export const DEFAULT_AUTH_RATE_LIMIT: AuthRateLimit = { max: 10, windowMs: 60_000 };

const tooMany = (seconds: number) =>
  `Слишком много попыток с вашего адреса. Повторите через ${seconds} с`;

/** Installs the limiter; routes opt in with `authRateLimit(...)` in their config. */
export async function registerRateLimit(app: FastifyInstance, limit: AuthRateLimit = DEFAULT_AUTH_RATE_LIMIT): Promise<void> {
  await app.register(rateLimit, {
    global: false,
    max: limit.max,
    timeWindow: limit.windowMs,
    errorResponseBuilder: (_req, context) => new HttpError(429, tooMany(Math.max(1, Math.ceil(context.ttl / 1000)))),
  });
}

/** Route options for an account route limited per address (the limiter's settings come from the service). */
export const perAddressLimit = { config: { rateLimit: {} } };
