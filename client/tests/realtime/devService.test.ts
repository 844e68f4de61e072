import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createCatalogue } from '../../core/api/catalogue';
import { RealtimeChannel } from '../../core/realtime/channel';
import { Transport, type SessionEvent } from '../../core/transport/transport';
import { startDevService } from '../keys/devService';
import { until } from '../store/storeFixture';

let service: Awaited<ReturnType<typeof startDevService>>;
beforeAll(async () => {
  service = await startDevService();
}, 180_000);
afterAll(async () => {
  await service?.stop();
});

/** The client's transport and catalogue with the session events they raise, as the session gate receives them. */
function client() {
  const transport = new Transport({ origin: service.origin, fetch: (i, init) => fetch(i, init) });
  const sessionEvents: SessionEvent[] = [];
  transport.setSessionEventHandler((e) => sessionEvents.push(e));
  return { api: createCatalogue(transport), sessionEvents };
}

function channelFor(api: ReturnType<typeof createCatalogue>, token: string) {
  return new RealtimeChannel({
    origin: service.origin,
    token,
    storedToken: () => token,
    probe: (t) => void api.me(t).catch(() => undefined),
  });
}

describe('against the development service', () => {
  it('a session revoked on the service ends through the channel: closed by the service, then the probe answers 401', async () => {
    const { api, sessionEvents } = client();
    const { token } = await api.register(`probe${Date.now().toString(36)}`, 'first password', '');
    const channel = channelFor(api, token);
    const reasons: unknown[] = [];
    channel.on('disconnect', (r) => reasons.push(r));
    channel.connect();
    try {
      await until(() => expect(channel.connected.value).toBe(true), { timeout: 10_000 });
      // A password change ends every other session of the user, and with it their realtime connections.
      await api.changePassword('first password', 'second password', undefined, token);
      await until(() => expect(reasons).toEqual(['io server disconnect']), { timeout: 5000 });
      expect(channel.closedByService.value).toBe(true);
      expect(sessionEvents).toEqual([]);
      await until(() => expect(sessionEvents).toEqual([{ kind: 'unauthorized' }]), { timeout: 3000 });
    } finally {
      channel.close();
    }

    // A channel opened later with the same token is refused at the handshake and probes at once.
    const { api: api2, sessionEvents: events2 } = client();
    const again = channelFor(api2, token);
    const errors: unknown[] = [];
    again.on('connect_error', (e) => errors.push(e));
    again.connect();
    try {
      await until(() => expect(events2).toEqual([{ kind: 'unauthorized' }]), { timeout: 5000 });
      expect(errors).toHaveLength(1);
      expect(again.closedByService.value).toBe(true);
    } finally {
      again.close();
    }
  }, 30_000);
});
