import { type Locator, type Page } from '@playwright/test';
import { expect, test } from '../support/test';
import type { People } from '../support/people';
import { DevService } from '../support/service';
import { expectSignInScreen, register, signIn, storedToken } from '../support/ui';

let service: DevService;

test.beforeEach(async () => {
  service = new DevService();
  await service.start();
});
test.afterEach(async () => {
  await service.dispose();
});

const settingsDialog = (page: Page) => page.getByRole('dialog', { name: 'Настройки' });

async function openSettings(page: Page, section?: string) {
  await page.getByTestId('user-name').click();
  await page.getByRole('menuitem', { name: 'Настройки' }).click();
  const dialog = settingsDialog(page);
  await expect(dialog.getByRole('heading', { name: 'Профиль', exact: true })).toBeVisible();
  if (section) {
    await dialog.getByRole('button', { name: section, exact: true }).click();
    await expect(dialog.getByRole('heading', { name: section, exact: true })).toBeVisible();
  }
  return dialog;
}

async function me(page: Page) {
  const token = await storedToken(page);
  const answer = await page.request.get(`${service.origin}/auth/me`, { headers: { Authorization: `Bearer ${token}` } });
  expect(answer.status()).toBe(200);
  return ((await answer.json()) as { user: Record<string, unknown> }).user;
}

/** Signs in on a fresh device and tells whether the service let the user in. */
async function canSignIn(people: People, username: string, password: string): Promise<boolean> {
  const context = await people.device();
  const other = await context.newPage();
  try {
    await other.goto(service.origin + '/');
    await signIn(other, username, password);
    const inside = other.getByTestId('user-name');
    const refused = other.getByRole('alert');
    await expect(inside.or(refused)).toBeVisible();
    return await inside.isVisible();
  } finally {
    await context.close();
  }
}

/** Clicks a switch where a user does: on its row. */
async function flip(dialog: Locator, label: string) {
  await dialog.locator('label').filter({ has: dialog.page().getByRole('switch', { name: label }) }).click();
}

/** A PNG of the given size drawn by the page itself. */
async function pngOf(page: Page, width: number, height: number): Promise<Buffer> {
  const data = await page.evaluate(
    ([w, h]) => {
      const canvas = document.createElement('canvas');
      canvas.width = w;
      canvas.height = h;
      const g = canvas.getContext('2d')!;
      g.fillStyle = '#d04040';
      g.fillRect(0, 0, w, h);
      g.fillStyle = '#4040d0';
      g.fillRect(w / 2, 0, w / 2, h);
      return canvas.toDataURL('image/png').split(',')[1];
    },
    [width, height] as const,
  );
  return Buffer.from(data, 'base64');
}

test('a guest claims the account from the banner and can then sign in anywhere with it', async ({ page, people }) => {
  // Claiming and each sign-in derive password keys, which a busy machine makes slow.
  test.slow();
  await page.goto(service.origin + '/');
  await page.getByRole('button', { name: 'Заглянуть как гость — без регистрации' }).click();
  await page.getByRole('button', { name: 'Закрепить', exact: true }).click();

  const dialog = settingsDialog(page);
  await expect(dialog.getByRole('heading', { name: 'Аккаунт', exact: true })).toBeVisible();
  await expect(dialog.getByText('Пароль, сессия и удаление')).toBeVisible();
  await expect(dialog.getByRole('heading', { name: 'Закрепить аккаунт' })).toBeVisible();
  // A guest has no password, so neither a password change nor a deletion is offered.
  await expect(dialog.getByRole('heading', { name: 'Смена пароля' })).toHaveCount(0);
  await expect(dialog.getByRole('button', { name: 'Удалить аккаунт' })).toHaveCount(0);

  // Leaving from here asks first; Esc answers that question only.
  await dialog.getByRole('button', { name: 'Выйти из аккаунта' }).click();
  const leave = page.getByRole('dialog', { name: 'Выйти из гостевого аккаунта?' });
  await expect(leave).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(leave).toHaveCount(0);
  await expect(dialog).toBeVisible();

  const claims: string[] = [];
  page.on('request', (r) => new URL(r.url()).pathname === '/auth/claim' && claims.push(r.url()));
  await dialog.getByLabel('Логин (для входа)').fill('  keeper ');
  await dialog.getByLabel('Пароль (мин. 6 символов)').fill('12345');
  await dialog.getByRole('button', { name: 'Закрепить аккаунт' }).click();
  await expect(dialog.getByRole('alert')).toHaveText('Пароль — минимум 6 символов');
  expect(claims).toEqual([]);

  await dialog.getByLabel('Пароль (мин. 6 символов)').fill('keeper-pass');
  await dialog.getByRole('button', { name: 'Закрепить аккаунт' }).click();
  await expect(dialog.getByRole('status')).toHaveText('Аккаунт закреплён ✓ Теперь можно входить с любого устройства.');
  await expect(dialog.getByRole('heading', { name: 'Смена пароля' })).toBeVisible();
  expect(claims).toHaveLength(1);

  await dialog.getByRole('button', { name: 'Закрыть' }).click();
  await expect(page.getByText('Гостевой аккаунт:', { exact: false })).toHaveCount(0);
  expect((await me(page)).isGuest).toBeFalsy();
  expect(await canSignIn(people, 'keeper', 'keeper-pass')).toBe(true);
});

test('a user changes the password, stays signed in, and later deletes the account with it', async ({ people }) => {
  // Two accounts and three fresh sign-ins, each deriving password keys: a loaded machine needs the longer bound.
  test.slow();
  const { page } = await people.newPerson(service.origin, 'pavel');
  const firstToken = await storedToken(page);

  let dialog = await openSettings(page, 'Аккаунт');
  await expect(dialog.getByRole('heading', { name: 'Закрепить аккаунт' })).toHaveCount(0);
  await dialog.getByLabel('Текущий пароль').fill('not-my-password');
  await dialog.getByLabel('Новый пароль (мин. 6 символов)').fill('fresh-secret');
  await dialog.getByRole('button', { name: 'Сохранить пароль' }).click();
  const refusal = dialog.getByRole('alert');
  await expect(refusal).toBeVisible();
  await expect(refusal).not.toHaveText('Пароль изменён ✓');

  await dialog.getByLabel('Текущий пароль').fill('secret1');
  await dialog.getByRole('button', { name: 'Сохранить пароль' }).click();
  await expect(dialog.getByRole('status')).toHaveText('Пароль изменён ✓');
  await expect(dialog.getByLabel('Текущий пароль')).toHaveValue('');
  await expect(dialog.getByLabel('Новый пароль (мин. 6 символов)')).toHaveValue('');

  // The service ended every old session and handed over a new token: this window is still signed in.
  await expect.poll(() => storedToken(page)).not.toBe(firstToken);
  service.admin('make-admin', 'pavel');
  await page.reload();
  await expect(page.getByTestId('user-name')).toHaveText('pavel');
  expect(await canSignIn(people, 'pavel', 'secret1')).toBe(false);
  expect(await canSignIn(people, 'pavel', 'fresh-secret')).toBe(true);

  dialog = await openSettings(page, 'Аккаунт');
  await dialog.getByRole('button', { name: 'Админ-панель' }).click();
  await expect(dialog).toHaveCount(0);
  await expect(page).toHaveURL(/#\/admin$/);

  dialog = await openSettings(page, 'Аккаунт');
  await dialog.getByRole('button', { name: 'Удалить аккаунт' }).click();
  await expect(dialog.getByText('Удаление аккаунта необратимо', { exact: false })).toBeVisible();
  const deletions: string[] = [];
  page.on('request', (r) => new URL(r.url()).pathname === '/auth/delete' && deletions.push(r.url()));
  await dialog.getByRole('button', { name: 'Удалить навсегда' }).click();
  expect(deletions).toEqual([]);

  await dialog.getByLabel('Подтвердите паролем').fill('secret1');
  await dialog.getByRole('button', { name: 'Удалить навсегда' }).click();
  await expect(dialog.getByRole('alert')).toBeVisible();
  await expect(page.getByTestId('user-name')).toBeVisible();

  await dialog.getByLabel('Подтвердите паролем').fill('fresh-secret');
  await dialog.getByRole('button', { name: 'Удалить навсегда' }).click();
  await expectSignInScreen(page);
  expect(await storedToken(page)).toBeNull();
  expect(await canSignIn(people, 'pavel', 'fresh-secret')).toBe(false);
});

test('profile, notifications and privacy: name, cropped avatar, a push switch and an unblock', async ({ people }) => {
  const other = await people.newPerson(service.origin, 'troll', 'Тролль');
  const { page } = await people.newPerson(service.origin, 'nina');
  await expect(page.getByTestId('user-name')).toHaveText('nina');
  const token = await storedToken(page);
  const blocked = await page.request.post(`${service.origin}/blocks/${other.id}`, {
    headers: { Authorization: `Bearer ${token}` },
    data: {},
  });
  expect(blocked.ok()).toBe(true);

  const dialog = await openSettings(page);
  await expect(dialog.getByTestId('settings-login')).toHaveText('Логин для входа: nina');
  await dialog.getByRole('textbox', { name: 'Отображаемое имя' }).fill('  Нина  ');
  await dialog.getByRole('button', { name: 'Сохранить' }).first().click();
  await expect(dialog.getByTestId('settings-message')).toHaveText('Имя сохранено ✓');
  await expect(page.getByTestId('user-name')).toHaveText('Нина');
  await expect(dialog.getByRole('textbox', { name: 'Отображаемое имя' })).toHaveValue('Нина');

  // The avatar: a 300×200 picture becomes a 512 px square WebP.
  const picture = { name: 'wide.png', mimeType: 'image/png', buffer: await pngOf(page, 300, 200) };
  const chooser = dialog.getByTestId('avatar-file');
  await chooser.setInputFiles(picture);
  const crop = page.getByRole('dialog', { name: 'Подгонка аватара' });
  await expect(crop.getByRole('button', { name: 'Применить' })).toBeEnabled();
  // Esc closes the crop dialog only; the settings stay open under it.
  await page.keyboard.press('Escape');
  await expect(crop).toHaveCount(0);
  await expect(dialog).toBeVisible();
  // The same file once more opens the crop dialog again.
  await chooser.setInputFiles(picture);
  await crop.getByRole('button', { name: 'Применить' }).click();
  await expect(crop).toHaveCount(0);
  await expect(dialog.getByRole('button', { name: 'Убрать' })).toBeVisible();
  const avatarUrl = String((await me(page)).avatarUrl);
  expect(avatarUrl).toMatch(/^\/uploads\//);
  const stored = await page.evaluate(async (src) => {
    const img = document.querySelector<HTMLImageElement>('.settings-avatar img')!;
    const response = await fetch(img.src);
    const bitmap = await createImageBitmap(await response.blob());
    return { type: response.headers.get('content-type'), width: bitmap.width, height: bitmap.height, src: img.src.includes(src) };
  }, avatarUrl);
  expect(stored).toEqual({ type: 'image/webp', width: 512, height: 512, src: true });

  await dialog.getByRole('button', { name: 'Убрать' }).click();
  await expect(dialog.getByRole('button', { name: 'Убрать' })).toHaveCount(0);
  expect((await me(page)).avatarUrl ?? null).toBeNull();

  await dialog.getByRole('button', { name: 'Уведомления', exact: true }).click();
  await expect(dialog.getByTestId('settings-message')).toHaveCount(0);
  const dm = dialog.getByRole('switch', { name: 'Личные сообщения' });
  const dnd = dialog.getByRole('switch', { name: 'Не беспокоить' });
  await expect(dm).toBeChecked();
  await expect(dnd).not.toBeChecked();
  await flip(dialog, 'Личные сообщения');
  await expect(dm).not.toBeChecked();
  await flip(dialog, 'Не беспокоить');
  await expect(dnd).toBeChecked();
  expect(await me(page)).toMatchObject({ notifyDm: false, dndEnabled: true, notifyMention: true, notifyCall: true });
  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);
  await page.reload();
  const again = await openSettings(page, 'Уведомления');
  await expect(again.getByRole('switch', { name: 'Личные сообщения' })).not.toBeChecked();
  await flip(again, 'Личные сообщения');
  await expect(again.getByRole('switch', { name: 'Личные сообщения' })).toBeChecked();
  expect((await me(page)).notifyDm).toBe(true);

  await again.getByRole('button', { name: 'Приватность' }).click();
  const row = again.getByRole('listitem').filter({ hasText: '@troll' });
  await expect(row).toContainText('Тролль');
  await row.getByRole('button', { name: 'Разблокировать' }).click();
  await expect(again.getByText('Вы никого не заблокировали')).toBeVisible();
  const list = await page.request.get(`${service.origin}/blocks`, { headers: { Authorization: `Bearer ${token}` } });
  expect(((await list.json()) as { blocked: unknown[] }).blocked).toEqual([]);
  await expect(again.getByRole('link', { name: 'Политика конфиденциальности' })).toHaveAttribute(
    'href',
    `${service.origin}/privacy.html`,
  );
  await other.context.close();
});
