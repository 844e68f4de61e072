import type { Page } from '@playwright/test';
import { expect, test } from '../support/test';
import { createAccount, openAsDevice } from '../support/accounts';
import { DevService } from '../support/service';

let service: DevService;

test.beforeEach(async () => {
  service = new DevService();
  await service.start();
});
test.afterEach(async () => {
  await service.dispose();
});

interface Moment {
  at: string;
  theme: string | null;
  accent: string;
  background: string | null;
}

declare global {
  interface Window {
    __appearanceSeen: Moment[];
  }
}

/**
 * Runs at the creation of every document, before any script of the page: notes the theme when the body is
 * first parsed, and the theme and the root's computed background at the first animation frame, which comes
 * right before the first paint.
 */
function watchFirstPaint() {
  const seen: Moment[] = [];
  window.__appearanceSeen = seen;
  const note = (at: string) => {
    const root = document.documentElement;
    seen.push({
      at,
      theme: root.getAttribute('data-theme'),
      accent: root.style.getPropertyValue('--accent'),
      background: at === 'first frame' ? getComputedStyle(root).backgroundColor : null,
    });
  };
  const watch = new MutationObserver(() => {
    if (!document.body) return;
    watch.disconnect();
    note('body parsed');
  });
  watch.observe(document, { childList: true, subtree: true });
  requestAnimationFrame(() => note('first frame'));
}

const background = (page: Page) => page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor);

async function choose(page: Page, mode: 'Светлая' | 'Тёмная', accent: string) {
  const picker = page.getByRole('button', { name: 'Цвет оформления' });
  await picker.click();
  const menu = page.getByRole('menu', { name: 'Цвет оформления' });
  await menu.getByRole('button', { name: mode }).click();
  await menu.getByRole('button', { name: accent, exact: true }).click();
  await expect(menu).toHaveCount(0);
}

test('the chosen theme and accent survive a reload with no frame painted in the other theme', async ({ people }) => {
  const account = await createAccount(service.origin, 'vera', 'Вера');
  const context = await people.device();
  await context.addInitScript(watchFirstPaint);
  const page = await context.newPage();
  await openAsDevice(page, service.origin, account);
  await expect(page.getByTestId('user-name')).toBeVisible();

  // A device with nothing stored starts dark.
  await expect(page.locator('html')).toHaveAttribute('data-theme', 'dark');
  const dark = await background(page);

  await choose(page, 'Светлая', 'Оранжевый');
  await expect(page.locator('html')).toHaveAttribute('data-theme', 'light');
  const light = await background(page);
  expect(light).not.toBe(dark);

  for (const [theme, painted, accent] of [
    ['light', light, '#e0a866'],
    ['dark', dark, '#54b3a6'],
  ] as const) {
    if (theme === 'dark') await choose(page, 'Тёмная', 'Бирюзовый');
    await page.reload();
    await expect(page.getByTestId('user-name')).toBeVisible();
    const seen = await page.evaluate(() => window.__appearanceSeen);
    // The two moments may come in either order; each is noted once.
    expect(seen).toHaveLength(2);
    expect(seen).toContainEqual({ at: 'body parsed', theme, accent, background: null });
    expect(seen).toContainEqual({ at: 'first frame', theme, accent, background: painted });
    expect(await background(page)).toBe(painted);
  }
});
