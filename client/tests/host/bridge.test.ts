import { describe, expect, it } from 'vitest';
import { createChannel, invoke, invokeResult, isHost } from '../../core/host/bridge';
import { hostKeyProtector } from '../../core/host/keyProtector';

/** A page scope as the host leaves it: the marker and a bridge that answers from a table of commands. */
function hostScope(commands: Record<string, (args: Record<string, unknown>) => unknown>) {
  const calls: string[] = [];
  let nextChannel = 1;
  const bridge = {
    invoke(command: string, args: Record<string, unknown> = {}) {
      calls.push(command);
      const run = commands[command];
      if (!run) return Promise.reject(`Неизвестная команда: ${command}`);
      try {
        return Promise.resolve(run(args));
      } catch (e) {
        return Promise.reject(e);
      }
    },
    Channel: class {
      id = nextChannel++;
      constructor(public onmessage: (m: unknown) => void = () => undefined) {}
      close() {}
    },
  };
  return { scope: { isQuillon: true, __QUILLON__: bridge }, calls };
}

describe('host bridge wrapper', () => {
  it('needs the marker and the bridge together', () => {
    expect(isHost({})).toBe(false);
    expect(isHost({ isQuillon: true })).toBe(false);
    expect(isHost(hostScope({}).scope)).toBe(true);
  });

  it('passes results through and turns errors into their text', async () => {
    const { scope } = hostScope({
      'plugin:app|version': () => '1.8.0',
      open_external: () => {
        throw 'Разрешены только http/https-ссылки';
      },
    });
    await expect(invoke('plugin:app|version', {}, scope)).resolves.toBe('1.8.0');
    await expect(invoke('open_external', { url: 'ftp://x' }, scope)).rejects.toBe('Разрешены только http/https-ссылки');
    expect(await invokeResult('nope', {}, scope)).toEqual({ ok: false, message: 'Неизвестная команда: nope' });
    await expect(invoke('plugin:app|version', {}, {})).rejects.toMatch(/недоступны/);
    expect(createChannel(() => undefined, {})).toBeNull();
    expect(createChannel(() => undefined, scope)?.id).toBeGreaterThan(0);
  });

  it('maps the key protector to the three commands', async () => {
    const { scope, calls } = hostScope({
      secure_is_available: () => true,
      secure_encrypt: (a) => `sealed:${String(a.plaintext)}`,
      secure_decrypt: (a) => String(a.ciphertext).replace(/^sealed:/, ''),
    });
    const protector = hostKeyProtector(scope)!;
    expect(await protector.isAvailable()).toBe(true);
    expect(await protector.decrypt(await protector.encrypt('ключ'))).toBe('ключ');
    expect(calls).toEqual(['secure_is_available', 'secure_encrypt', 'secure_decrypt']);
    expect(hostKeyProtector({})).toBeNull();
  });
});
