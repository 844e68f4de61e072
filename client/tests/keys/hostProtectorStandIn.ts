import { base64ToBytes, bytesToBase64 } from '../../core/keys/base64';
import type { HostInvoke } from '../../core/keys/protector';

/**
 * The desktop host's key-protection commands for one device: texts are sealed with a device secret,
 * as the operating system would, and a blob from another device does not open.
 */
export function hostCommandsStandIn() {
  const secret = globalThis.crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
  const state = { failing: false, commands: [] as string[] };

  const invoke: HostInvoke = async (command, args) => {
    state.commands.push(command);
    const key = await secret;
    switch (command) {
      case 'secure_is_available':
        return true;
      case 'secure_encrypt': {
        if (state.failing) throw 'DPAPI encrypt: Отказано в доступе. (0x00000005)';
        const iv = globalThis.crypto.getRandomValues(new Uint8Array(12));
        const plain = new TextEncoder().encode(String(args.plaintext));
        const sealed = new Uint8Array(await globalThis.crypto.subtle.encrypt({ name: 'AES-GCM', iv }, key, plain));
        return bytesToBase64(new Uint8Array([...iv, ...sealed]));
      }
      case 'secure_decrypt': {
        if (state.failing) throw 'DPAPI decrypt: Неверный ключ. (0x8009000B)';
        const bytes = base64ToBytes(String(args.ciphertext).trim());
        try {
          const plain = await globalThis.crypto.subtle.decrypt({ name: 'AES-GCM', iv: bytes.slice(0, 12) }, key, bytes.slice(12));
          return new TextDecoder('utf-8', { fatal: true }).decode(plain);
        } catch {
          throw 'DPAPI decrypt: Данные недействительны. (0x0000000D)';
        }
      }
      default:
        throw `unknown command ${command}`;
    }
  };
  return { invoke, state };
}
