import { effect } from '@preact/signals';
import { afterEach, describe, expect, it } from 'vitest';
import { memoryStore } from '../../core/platform/keyValueStore';
import { DesktopUpdate, DISMISSED_VERSION_KEY, releaseNoteItems, UPDATE_TEXT } from '../../core/update';
import { manifestFor, startUpdateServer, updateHost, type Release } from './hostStandIn';

const INSTALLER = new Uint8Array(40_000).map((_, i) => i % 251);
const NOTES = 'Быстрее открываются беседы\r\n\n  Исправлены звонки  \nНовые реакции\n';

type Server = Awaited<ReturnType<typeof startUpdateServer>>;
const servers: Server[] = [];
afterEach(async () => {
  await Promise.all(servers.splice(0).map((s) => s.close()));
});

/** A loopback update server offering `version`, a host stand-in at 1.7.8 pointed at it, and the update state. */
async function setup(version: string | null, opts: Partial<Release> & { dismissed?: string; answersAfterInstall?: boolean } = {}) {
  const server = await startUpdateServer({ manifestStatus: 200, installer: INSTALLER, ...opts });
  servers.push(server);
  if (version !== null && opts.manifest === undefined) {
    server.release.manifest = manifestFor(version, server.installerUrl, INSTALLER, NOTES);
  }
  const host = updateHost({ packageVersion: '1.7.8', endpoint: server.endpoint, answersAfterInstall: opts.answersAfterInstall });
  const storage = memoryStore(opts.dismissed ? { [DISMISSED_VERSION_KEY]: opts.dismissed } : {});
  const update = new DesktopUpdate({ storage, scope: host.scope });
  return { server, host, storage, update };
}

/** Every percentage the state published during a download, in order. */
function recordPercents(update: DesktopUpdate): number[] {
  const seen: number[] = [];
  effect(() => {
    const p = update.progress.value;
    if (p && update.installing.value) seen.push(p.percent);
  });
  return seen;
}

async function until(condition: () => boolean) {
  for (let i = 0; i < 400 && !condition(); i++) await new Promise((r) => setTimeout(r, 5));
  expect(condition()).toBe(true);
}

describe('checking for a newer release', () => {
  it.each([
    ['a newer version', { version: '1.8.0' }, 'available'],
    ['the same version', { version: '1.7.8' }, 'current'],
    ['a lower version', { version: '1.7.2' }, 'current'],
    ['204 No Content', { version: null, manifestStatus: 204 }, 'current'],
  ] as const)('%s → %s', async (_name, { version, ...release }, expected) => {
    const { update, host } = await setup(version, release);
    expect(await update.check(true)).toBe(expected);
    expect(update.error.value).toBe('');
    expect(update.installedVersion.value).toBe('1.7.8');
    expect(host.calls.find((c) => c.command === 'plugin:updater|check')?.args).toEqual({ timeout: 15000 });
    if (expected === 'available') {
      expect(update.offer.value).toEqual({
        installedVersion: '1.7.8',
        version: '1.8.0',
        notes: ['Быстрее открываются беседы', 'Исправлены звонки', 'Новые реакции'],
      });
    } else {
      expect(update.offer.value).toBeNull();
      expect(host.openResources()).toEqual([]);
      // Without a record the installed version comes from the host's package version.
      expect(host.commandsCalled()).toContain('plugin:app|version');
    }
  });

  it.each([
    ['an unreachable endpoint', 'unreachable'],
    ['a non-success status', { manifestStatus: 500, manifest: '{"error":"boom"}' }],
    ['a body that is not JSON', { manifest: '<html>' }],
    ['a manifest without a version', { manifest: '{"notes":"x"}' }],
    ['a manifest without this platform', { manifest: '{"version":"2.0.0","platforms":{"darwin-aarch64":{}}}' }],
  ] as const)('%s → "Не удалось проверить обновления"', async (_name, release) => {
    const { update, server } = await setup(null, release === 'unreachable' ? {} : release);
    if (release === 'unreachable') await server.close();
    expect(await update.check(true)).toBe('error');
    expect(update.error.value).toBe('Не удалось проверить обновления');
    expect(update.checking.value).toBe(false);
    expect(update.offer.value).toBeNull();
  });

  it('keeps an open offer when a later check fails, and then "Обновить" has no handle to install', async () => {
    const { update, server, host } = await setup('1.8.0');
    expect(await update.check(false)).toBe('available');
    const [firstRid] = host.openResources();
    expect(firstRid).toBeDefined();

    server.release.manifestStatus = 502;
    expect(await update.check(true)).toBe('error');
    expect(update.offer.value?.version).toBe('1.8.0');
    expect(update.error.value).toBe(UPDATE_TEXT.checkFailed);
    // The earlier handle was released before asking again.
    expect(host.calls).toContainEqual({ command: 'plugin:resources|close', args: { rid: firstRid } });
    expect(host.openResources()).toEqual([]);

    await update.install();
    expect(update.error.value).toBe('Сначала проверьте наличие обновления');
    expect(update.installing.value).toBe(false);
    expect(host.commandsCalled()).not.toContain('plugin:updater|download_and_install');
    expect(host.openChannels()).toBe(0);
  });

  it('"Обновить" pressed while a check runs fails the same way', async () => {
    const { update } = await setup('1.8.0');
    await update.check(false);
    const running = update.check(true);
    expect(update.checking.value).toBe(true);
    await update.install();
    expect(update.error.value).toBe(UPDATE_TEXT.noPendingHandle);
    expect(await running).toBe('available');
  });

  it('outside the host nothing is asked and the result is unsupported', async () => {
    const { host } = await setup('1.8.0');
    const browser = new DesktopUpdate({ storage: memoryStore(), scope: { __QUILLON__: host.scope.__QUILLON__ } });
    expect(browser.supported).toBe(false);
    expect(await browser.start()).toBe('unsupported');
    expect(await browser.check(true)).toBe('unsupported');
    expect(browser.checking.value).toBe(false);
    expect(host.calls).toEqual([]);
  });

  it('a check still running when the state is discarded stores nothing and releases its handle', async () => {
    const { update, host } = await setup('1.8.0');
    const running = update.check(false);
    update.dispose();
    expect(await running).toBe('error');
    expect(update.offer.value).toBeNull();
    expect(update.error.value).toBe('');
    await until(() => host.openResources().length === 0);
  });
});

describe('a declined version', () => {
  it('opens no window on the automatic check but does on the manual one', async () => {
    const { update, storage } = await setup('1.8.0', { dismissed: '1.8.0' });
    expect(await update.start()).toBe('available');
    expect(update.offer.value).toBeNull();

    expect(await update.check(true)).toBe('available');
    expect(update.offer.value?.version).toBe('1.8.0');
    expect(storage.get(DISMISSED_VERSION_KEY)).toBe('1.8.0');
  });

  it('does not silence a newer release', async () => {
    const { update } = await setup('1.9.0', { dismissed: '1.8.0' });
    await update.start();
    expect(update.offer.value?.version).toBe('1.9.0');
  });

  it('is remembered on dismissal, which clears offer, progress and error', async () => {
    const { update, storage, server } = await setup('1.8.0', { installerStatus: 404 });
    await update.check(false);
    await update.install();
    expect(update.error.value).toBe('Download request failed with status: 404 Not Found');

    update.dismiss();
    expect(storage.get(DISMISSED_VERSION_KEY)).toBe('1.8.0');
    expect([update.offer.value, update.progress.value, update.error.value]).toEqual([null, null, '']);

    // The next start stays quiet about it.
    const again = new DesktopUpdate({ storage, scope: updateHost({ packageVersion: '1.7.8', endpoint: server.endpoint }).scope });
    await again.start();
    expect(again.offer.value).toBeNull();
  });
});

describe('starting the update', () => {
  it('shows progress from the callback channel, then asks the host that answered to restart', async () => {
    const { update, host } = await setup('1.8.0', { answersAfterInstall: true });
    await update.check(false);
    const percents = recordPercents(update);
    await update.install();

    expect(update.error.value).toBe('');
    expect(host.started).toHaveLength(1);
    const call = host.calls.find((c) => c.command === 'plugin:updater|download_and_install')!;
    expect(call.args).toEqual({ rid: host.openResources()[0], onEvent: { __quillonChannel: expect.any(Number) } });
    expect(host.commandsCalled().at(-1)).toBe('plugin:process|restart');
    expect(percents[0]).toBe(0);
    expect(percents.at(-1)).toBe(100);
    expect(percents).toEqual([...percents].sort((a, b) => a - b));
    expect(update.progress.value).toEqual({ percent: 100, downloaded: INSTALLER.length, total: INSTALLER.length });
    expect(host.openChannels()).toBe(0);
  });

  it('without Content-Length shows 0 % until the download finishes, then 100 %', async () => {
    const { update } = await setup('1.8.0', { chunked: true, answersAfterInstall: true });
    await update.check(false);
    const percents = recordPercents(update);
    await update.install();
    expect(percents.length).toBeGreaterThan(2);
    expect(percents.slice(0, -1).every((p) => p === 0)).toBe(true);
    expect(percents.at(-1)).toBe(100);
    expect(update.progress.value).toEqual({ percent: 100, downloaded: INSTALLER.length, total: 0 });
  });

  it('while the host installs, dismissal and a second press do nothing', async () => {
    const { update, host, storage } = await setup('1.8.0');
    await update.check(false);
    void update.install();
    await until(() => host.started.length === 1);
    update.dismiss();
    await update.install();
    expect(update.installing.value).toBe(true);
    expect(update.offer.value?.version).toBe('1.8.0');
    expect(storage.get(DISMISSED_VERSION_KEY)).toBeNull();
    expect(host.commandsCalled().filter((c) => c === 'plugin:updater|download_and_install')).toHaveLength(1);
  });

  it('a file that fails verification shows the host text and can be tried again', async () => {
    const { update, server, host } = await setup('1.8.0', { answersAfterInstall: true });
    await update.check(false);
    server.release.installer = INSTALLER.map((b, i) => (i === 100 ? b ^ 1 : b));
    await update.install();
    expect(update.error.value).toBe('The signature verification failed');
    expect(update.installing.value).toBe(false);
    expect(update.offer.value?.version).toBe('1.8.0');
    expect(host.started).toHaveLength(0);

    server.release.installer = INSTALLER;
    await update.install();
    expect(update.error.value).toBe('');
    expect(host.started).toHaveLength(1);
  });

  it('an empty error text from the host reads "Не удалось загрузить обновление"', async () => {
    const { update, host } = await setup('1.8.0');
    await update.check(false);
    const bridge = host.scope.__QUILLON__;
    const real = bridge.invoke.bind(bridge);
    bridge.invoke = (command, args) =>
      command === 'plugin:updater|download_and_install' ? Promise.reject('') : real(command, args);
    await update.install();
    expect(update.error.value).toBe('Не удалось загрузить обновление');
  });
});

it.each([
  [null, []],
  ['', []],
  ['одна строка', ['одна строка']],
  [' a \r\n\r\n b\rc\n', ['a', 'b', 'c']],
])('release notes %j → %j', (body, items) => {
  expect(releaseNoteItems(body)).toEqual(items);
});
