import { cryptoOps, type CryptoOps, type CryptoReply, type CryptoRequest } from './cryptoOps';

type Pending = { request: CryptoRequest; resolve: (value: unknown) => void; reject: (error: unknown) => void };

/**
 * The cryptography of `cryptoOps`, run in a worker where the page can start one and on this thread otherwise
 * (tests, an engine or policy without workers). A worker that fails to start hands what it held back to this
 * thread, and this thread keeps the work from then on.
 */
export interface OffThread extends CryptoOps {
  /** Starts the worker ahead of the first call, so that call does not also wait for its code. */
  prepare(): void;
}

function createOffThread(makeWorker: (() => Worker) | null): OffThread {
  let worker: Worker | null = null;
  let broken = makeWorker === null;
  let nextId = 1;
  const pending = new Map<number, Pending>();

  function runHere(request: CryptoRequest): Promise<unknown> {
    return (cryptoOps[request.op] as (...a: unknown[]) => Promise<unknown>)(...request.args);
  }

  function giveUp(): void {
    broken = true;
    worker?.terminate();
    worker = null;
    const left = [...pending.values()];
    pending.clear();
    for (const p of left) runHere(p.request).then(p.resolve, p.reject);
  }

  function start(): Worker | null {
    if (worker || broken) return worker;
    try {
      worker = makeWorker!();
    } catch {
      giveUp();
      return null;
    }
    worker.onmessage = (event: MessageEvent<CryptoReply>) => {
      const reply = event.data;
      const p = pending.get(reply.id);
      if (!p) return;
      pending.delete(reply.id);
      if (reply.ok) p.resolve(reply.value);
      else p.reject(new Error(reply.error));
    };
    worker.onerror = (event) => {
      event.preventDefault();
      giveUp();
    };
    return worker;
  }

  function call(op: keyof CryptoOps, args: unknown[]): Promise<unknown> {
    const request: CryptoRequest = { id: nextId++, op, args };
    const target = start();
    if (!target) return runHere(request);
    return new Promise((resolve, reject) => {
      pending.set(request.id, { request, resolve, reject });
      try {
        target.postMessage(request);
      } catch {
        // A value the structured clone cannot carry (a key from another realm, say) is handled here.
        pending.delete(request.id);
        runHere(request).then(resolve, reject);
      }
    });
  }

  return {
    prepare: () => void start(),
    deriveSharedKey: (own, peer) => call('deriveSharedKey', [own, peer]) as Promise<CryptoKey>,
    openTexts: (key, envelopes) => call('openTexts', [key, envelopes]) as Promise<(string | null)[]>,
  };
}

export { createOffThread };

const canStartWorkers = typeof Worker !== 'undefined' && typeof window !== 'undefined';

/** The page's one crypto worker, started on first use. */
export const offThread: OffThread = createOffThread(
  canStartWorkers ? () => new Worker(new URL('./cryptoWorker.ts', import.meta.url), { type: 'module' }) : null,
);
