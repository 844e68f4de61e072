import { describe, expect, it } from 'vitest';
import { decideRunMode } from '../../core/runMode';
import { makeGuestPassword } from '../../core/session/guestPassword';

describe('run mode', () => {
  const base = { hostMarker: undefined, secureStorage: undefined, pageProtocol: 'https:', pageOrigin: 'https://web.test', fixedOrigin: 'http://127.0.0.1:8080' };
  it.each([
    ['a browser uses its own origin', base, false, false, 'https://web.test'],
    ['the host marker means desktop and the fixed origin', { ...base, hostMarker: true, pageProtocol: 'solmarek:', pageOrigin: 'solmarek://localhost' }, true, true, 'http://127.0.0.1:8080'],
    ['a falsy marker is no marker', { ...base, hostMarker: 0 }, false, false, 'https://web.test'],
    ['a file: page is desktop mode', { ...base, pageProtocol: 'file:', pageOrigin: 'null' }, false, true, 'http://127.0.0.1:8080'],
    ['an injected secure storage is desktop mode', { ...base, secureStorage: {} }, false, true, 'http://127.0.0.1:8080'],
  ])('%s', (_n, inputs, isHost, isDesktop, origin) => {
    const m = decideRunMode(inputs);
    expect([m.isHost, m.isDesktop, m.serviceOrigin]).toEqual([isHost, isDesktop, origin]);
  });
});

describe('guest password', () => {
  it('holds only letters and digits, at most 32 of them', () => {
    const allPlusSlash = () => new Uint8Array(24).fill(0xff); // Base64 of 0xff bytes is all '/'
    expect(makeGuestPassword(allPlusSlash)).toBe('');
    for (let i = 0; i < 50; i++) {
      const p = makeGuestPassword();
      expect(p).toMatch(/^[A-Za-z0-9]{0,32}$/);
    }
    const sample = makeGuestPassword((b) => b.map((_, i) => i * 11));
    expect(sample).toMatch(/^[A-Za-z0-9]+$/);
  });
});
