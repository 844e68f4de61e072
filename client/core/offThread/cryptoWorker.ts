import { cryptoOps, type CryptoReply, type CryptoRequest } from './cryptoOps';

// Runs the cryptography of history and previews so that hundreds of key agreements and decryptions never hold
// the screen's thread.
interface WorkerScope {
  onmessage: ((event: MessageEvent<CryptoRequest>) => void) | null;
  postMessage(message: CryptoReply): void;
}
const scope = self as unknown as WorkerScope;

scope.onmessage = async (event: MessageEvent<CryptoRequest>) => {
  const { id, op, args } = event.data;
  let reply: CryptoReply;
  try {
    const run = cryptoOps[op] as (...a: unknown[]) => Promise<unknown>;
    reply = { id, ok: true, value: await run(...args) };
  } catch (error) {
    reply = { id, ok: false, error: error instanceof Error ? error.message : String(error) };
  }
  scope.postMessage(reply);
};
