import type { Socket } from 'socket.io';
import { HttpError } from '../http/errors.js';

export type Answer = Record<string, unknown>;

/**
 * Registers an event handler that answers through the acknowledgement when the client asked for one.
 * Refusals become `{ ok: false, error }`; a fault never reaches the socket machinery.
 */
export function handle(socket: Socket, event: string, run: (payload: unknown) => Answer | void): void {
  socket.on(event, (first: unknown, second: unknown) => {
    // An event emitted with only an acknowledgement carries the function in the first place.
    const [payload, ack] = typeof first === 'function' ? [undefined, first] : [first, second];
    const answer = typeof ack === 'function' ? (ack as (a: Answer) => void) : undefined;
    try {
      const result = run(payload);
      if (answer) answer(result ?? { ok: true });
    } catch (err) {
      if (!(err instanceof HttpError)) console.error(`realtime ${event}:`, err);
      answer?.({ ok: false, error: err instanceof HttpError ? err.message : 'Внутренняя ошибка сервера' });
    }
  });
}
