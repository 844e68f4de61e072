// @vitest-environment jsdom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { UpdatesSection } from '../../people/settings/UpdatesSection';
import { memoryStore } from '../../core/platform/keyValueStore';
import { DesktopUpdate, DISMISSED_VERSION_KEY } from '../../core/update';
import { UpdateProvider } from '../../core/update/ui';
import { manifestFor, startUpdateServer, updateHost, type Release } from './hostStandIn';

const INSTALLER = new Uint8Array(9000).fill(7);

type Server = Awaited<ReturnType<typeof startUpdateServer>>;
const servers: Server[] = [];
let root: HTMLElement | null = null;

afterEach(async () => {
  if (root) {
    render(null, root);
    root.remove();
    root = null;
  }
  await Promise.all(servers.splice(0).map((s) => s.close()));
});

async function mount(version: string | null, opts: Partial<Release> & { dismissed?: string; browser?: boolean } = {}) {
  const server = await startUpdateServer({ manifestStatus: 200, installer: INSTALLER, ...opts });
  servers.push(server);
  if (version) server.release.manifest = manifestFor(version, server.installerUrl, INSTALLER, 'Новые реакции\nИсправлены звонки');
  const host = updateHost({ packageVersion: '1.7.8', endpoint: server.endpoint });
  const storage = memoryStore(opts.dismissed ? { [DISMISSED_VERSION_KEY]: opts.dismissed } : {});
  const update = new DesktopUpdate({ storage, scope: opts.browser ? {} : host.scope });
  root = document.createElement('div');
  document.body.append(root);
  await act(() =>
    render(
      <UpdateProvider update={update}>
        <UpdatesSection />
      </UpdateProvider>,
      root!,
    ),
  );
  return { server, host, storage, update };
}

async function until(condition: () => boolean) {
  for (let i = 0; i < 400 && !condition(); i++) await act(() => new Promise<void>((r) => setTimeout(r, 5)));
  expect(condition()).toBe(true);
}

const text = () => document.body.textContent ?? '';
const dialog = () => document.querySelector('[role="dialog"]');
function button(label: string): HTMLButtonElement {
  const found = [...document.querySelectorAll('button')].find(
    (b) => b.textContent === label || b.getAttribute('aria-label') === label,
  );
  if (!found) throw new Error(`no button "${label}" in: ${text()}`);
  return found;
}
const press = (label: string) => act(() => button(label).click());

describe('offer window', () => {
  it('opens after the automatic check with versions and notes; closing it declines the version', async () => {
    const { storage } = await mount('1.8.0');
    await until(() => dialog() !== null);
    expect(dialog()!.getAttribute('aria-label')).toBe('Доступно обновление');
    expect((dialog() as HTMLElement).style.width).toBe('420px');
    expect(text()).toContain('Установлена: 1.7.8');
    expect(text()).toContain('Новая: 1.8.0');
    expect([...document.querySelectorAll('li')].map((li) => li.textContent)).toEqual(['Новые реакции', 'Исправлены звонки']);
    expect(text()).toContain('Установщик скачается и запустится автоматически — приложение закроется на время установки.');

    await press('Закрыть');
    expect(dialog()).toBeNull();
    expect(storage.get(DISMISSED_VERSION_KEY)).toBe('1.8.0');
  });

  it('"Не напоминать" declines the version too', async () => {
    const { storage } = await mount('1.8.0');
    await until(() => dialog() !== null);
    await press('Не напоминать');
    expect(dialog()).toBeNull();
    expect(storage.get(DISMISSED_VERSION_KEY)).toBe('1.8.0');
  });

  it('"Обновить" shows the download in the bar and the button, with both buttons disabled', async () => {
    const { host } = await mount('1.8.0');
    await until(() => dialog() !== null);
    await press('Обновить');
    await until(() => host.started.length === 1);
    await until(() => text().includes('Загрузка 100%'));
    expect(button('Загрузка 100%').disabled).toBe(true);
    expect(button('Не напоминать').disabled).toBe(true);
    expect(text()).toContain('Загрузка обновления');
    expect(document.querySelector('[role="progressbar"]')!.getAttribute('aria-valuenow')).toBe('100');
    expect(text()).toContain('После загрузки запустится установщик, а приложение закроется само.');
    // Closing is without effect while installing.
    await press('Закрыть');
    expect(dialog()).not.toBeNull();
  });

  it('a failed download shows the host text and lets the user try again', async () => {
    await mount('1.8.0', { installerStatus: 404 });
    await until(() => dialog() !== null);
    await press('Обновить');
    await until(() => text().includes('Download request failed with status: 404 Not Found'));
    expect(button('Обновить').disabled).toBe(false);
    expect(button('Не напоминать').disabled).toBe(false);
  });

  it('stays closed for a declined version until the user checks by hand', async () => {
    await mount('1.8.0', { dismissed: '1.8.0' });
    await until(() => text().includes('Установлена версия 1.7.8') && text().includes('Проверить обновления'));
    expect(dialog()).toBeNull();
    await press('Проверить обновления');
    await until(() => dialog() !== null);
    expect(text()).toContain('Найдена новая версия — открылось окно обновления.');
  });
});

describe('settings section "Обновление"', () => {
  it.each([
    ['current', '1.7.8', {}, 'У вас установлена последняя версия Solmarek.'],
    ['error', null, { manifestStatus: 503 }, 'Не удалось проверить обновления'],
  ] as const)('a manual check that finds %s says so', async (_kind, version, release, message) => {
    await mount(version, release);
    await until(() => text().includes('Установлена версия 1.7.8') && text().includes('Проверить обновления'));
    expect(text()).toContain('Версия Solmarek для Windows');
    expect(text()).toContain('Можно вручную проверить обновление, даже если раньше вы отказались от установки.');

    await press('Проверить обновления');
    expect(button('Проверяем…').disabled).toBe(true);
    await until(() => text().includes(message));
    expect(button('Проверить обновления').disabled).toBe(false);
    expect(dialog()).toBeNull();
  });

  it('in a browser shows the build without updates and a disabled button, and opens nothing', async () => {
    const { host } = await mount('1.8.0', { browser: true });
    expect(text()).toContain('Проверка версии приложения');
    expect(text()).toContain('Обновления в этой сборке недоступны.');
    expect(button('Проверить обновления').disabled).toBe(true);
    expect(dialog()).toBeNull();
    expect(host.calls).toEqual([]);
  });
});
