/**
 * Resolves in a task of its own, after whatever the thread already had waiting (a response, a frame). Not a zero
 * timeout: once timeouts chain (a slice, its work, the next slice) the engine holds each one back at least 4 ms, and
 * a page of envelopes opened in slices paid that at every slice. A message to a port of our own has no such floor.
 */
export function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    waiting.push(resolve);
    (port ??= ownPort()).postMessage(null);
  });
}

const waiting: Array<() => void> = [];
let port: MessagePort | null = null;

function ownPort(): MessagePort {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => waiting.shift()?.();
  // Under Node (the unit tests) a listening port would keep the process alive after the last test.
  (channel.port1 as MessagePort & { unref?: () => void }).unref?.();
  return channel.port2;
}
