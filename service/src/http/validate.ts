import { badRequest } from './errors.js';

export type Body = Record<string, unknown>;

/** The JSON body as an object; anything else (a list, a number, nothing) is refused. */
export function objectBody(body: unknown): Body {
  if (body === undefined || body === null) return {};
  if (typeof body !== 'object' || Array.isArray(body)) throw badRequest('Некорректные данные запроса');
  return body as Body;
}

export function isPlainObject(value: unknown): value is Body {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** A required text field; `missing` is the refusal when it is absent or not text. */
export function requiredText(body: Body, key: string, missing: string): string {
  const value = body[key];
  if (typeof value !== 'string') throw badRequest(missing);
  return value;
}

export function optionalText(body: Body, key: string, wrongType: string): string | undefined {
  const value = body[key];
  if (value === undefined || value === null) return undefined;
  if (typeof value !== 'string') throw badRequest(wrongType);
  return value;
}

/** A list of identifiers (texts), without duplicates, at most `max` long. */
export function idList(value: unknown, max: number, wrong: string): string[] {
  if (!Array.isArray(value) || value.length > max) throw badRequest(wrong);
  const ids = new Set<string>();
  for (const v of value) {
    if (typeof v !== 'string' || v.length === 0 || v.length > 100) throw badRequest(wrong);
    ids.add(v);
  }
  return [...ids];
}

/** Stored-file paths this service itself handed out; nothing else may be put into a record. */
export const uploadUrlPattern = /^\/uploads\/[a-f0-9]{32}(\.[a-z0-9]{1,10})?$/;
