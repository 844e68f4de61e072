// A second user writes to USER_ID from outside the host: registers, publishes a key, seals the text for
// the recipient's published key and sends it over the realtime channel. Prints the service's answer.
//   node send_sealed_dm.mjs ORIGIN USER_ID TEXT
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const [origin, recipientId, text] = process.argv.slice(2);
const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const { io } = createRequire(join(root, 'e2e/package.json'))('socket.io-client');
const { subtle } = globalThis.crypto;
const b64 = (bytes) => Buffer.from(bytes).toString('base64');

async function call(path, token, body) {
  const res = await fetch(origin + path, {
    method: body ? 'POST' : 'GET',
    headers: { ...(body ? { 'Content-Type': 'application/json' } : {}), ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: body ? JSON.stringify(body) : undefined,
  });
  const answer = await res.json();
  if (!res.ok) throw new Error(`${path}: ${res.status} ${JSON.stringify(answer)}`);
  return answer;
}

const { token } = await call('/auth/register', null, { username: `writer${Date.now()}`, password: 'secret-pass', displayName: 'Писатель' });
const pair = await subtle.generateKey({ name: 'ECDH', namedCurve: 'P-256' }, true, ['deriveBits']);
await call('/keys/init', token, {
  pubKey: b64(await subtle.exportKey('spki', pair.publicKey)),
  encPrivKey: b64(crypto.getRandomValues(new Uint8Array(60))),
});
const { pubKey } = await call(`/keys/${recipientId}`, token);
const peer = await subtle.importKey('spki', Buffer.from(pubKey, 'base64'), { name: 'ECDH', namedCurve: 'P-256' }, false, []);
const secret = await subtle.deriveBits({ name: 'ECDH', public: peer }, pair.privateKey, 256);
const key = await subtle.importKey('raw', secret, { name: 'AES-GCM' }, false, ['encrypt']);
const iv = crypto.getRandomValues(new Uint8Array(12));
const sealed = new Uint8Array(await subtle.encrypt({ name: 'AES-GCM', iv }, key, new TextEncoder().encode(text)));
const content = 'e2e:v1:' + b64(Buffer.concat([iv, sealed]));

const socket = io(origin, { auth: { token }, transports: ['websocket'] });
const answer = await socket.timeout(10000).emitWithAck('dm_send', { clientId: `dm:host-test-${Date.now()}`, recipientId, content });
socket.close();
console.log(JSON.stringify({ ok: answer.ok, error: answer.error }));
