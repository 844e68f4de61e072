/** The body the service sends with a refusal. */
export interface ErrorBody {
  error?: string;
  code?: string;
  [key: string]: unknown;
}

/** The error of every failed service request: a Russian message, the HTTP status (0 without a response) and the body. */
export class ApiError extends Error {
  readonly status: number;
  readonly data?: ErrorBody;

  constructor(message: string, status: number, data?: ErrorBody) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
    this.data = data;
  }
}

export function isApiError(e: unknown): e is ApiError {
  return e instanceof ApiError;
}

/** The text to show for any failure: its own message, else the caller's fallback. */
export function messageOf(e: unknown, fallback: string): string {
  if (e instanceof Error && e.message) return e.message;
  return fallback;
}
