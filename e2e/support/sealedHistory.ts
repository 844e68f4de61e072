import { io } from 'socket.io-client';
import { b64, type Account } from './accounts';

const { subtle } = globalThis.crypto;

/** Writes `texts` from one user to another as sealed direct messages, in order, through the realtime channel. */
export async function writeSealed(origin: string, from: Account, to: Account, texts: string[]): Promise<void> {
  const secret = await subtle.deriveBits({ name: 'ECDH', public: to.pair.publicKey }, from.pair.privateKey, 256);
  const key = await subtle.importKey('raw', secret, { name: 'AES-GCM' }, false, ['encrypt']);
  const seal = async (text: string) => {
    const iv = globalThis.crypto.getRandomValues(new Uint8Array(12));
    const ct = new Uint8Array(await subtle.encrypt({ name: 'AES-GCM', iv }, key, new TextEncoder().encode(text)));
    return 'e2e:v1:' + b64(Buffer.concat([iv, ct]));
  };
  const socket = io(origin, { auth: { token: from.token }, transports: ['websocket'] });
  // On a loaded machine the channel can miss a heartbeat and drop; a send is then repeated under the same client id
  // once it is back, and the service keeps one copy.
  const send = async (payload: { clientId: string; recipientId: string; content: string }) => {
    for (let attempt = 1; ; attempt++) {
      try {
        return await socket.timeout(30000).emitWithAck('dm_send', payload);
      } catch (e) {
        if (attempt === 5) throw e;
        if (!socket.connected) await new Promise<void>((ok) => socket.once('connect', () => ok()));
      }
    }
  };
  try {
    // A batch at a time keeps the order of creation close to the order of the texts; batches go one after another.
    for (let i = 0; i < texts.length; i += 100) {
      const batch = texts.slice(i, i + 100);
      await Promise.all(batch.map(async (text, k) => send({ clientId: `dm:seed-${i + k}`, recipientId: to.id, content: await seal(text) })));
    }
  } finally {
    socket.disconnect();
  }
}
