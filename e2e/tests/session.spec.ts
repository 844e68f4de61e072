import { expect, test } from '../support/test';
import { DevService } from '../support/service';
import { servePackagedClient } from '../support/packagedPage';
import { expectSignInScreen, register, signIn, signOut, storedToken } from '../support/ui';

let service: DevService;

test.beforeEach(async () => {
  service = new DevService();
  await service.start();
});
test.afterEach(async () => {
  await service.dispose();
});

test('register, stay signed in across a reload, sign out and sign in again', async ({ page }) => {
  await page.goto(service.origin + '/');
  await expectSignInScreen(page);
  await register(page, 'alex', 'secret1', 'Алексей');
  await expect(page.getByTestId('user-name')).toHaveText('Алексей');
  expect(await storedToken(page)).toBeTruthy();

  await page.reload();
  await expect(page.getByTestId('user-name')).toHaveText('Алексей');

  await signOut(page);
  await expectSignInScreen(page);
  expect(await storedToken(page)).toBeNull();

  await signIn(page, 'alex', 'wrong-password');
  await expect(page.getByRole('alert')).toBeVisible();
  await expectSignInScreen(page);
  await signIn(page, 'alex', 'secret1');
  await expect(page.getByTestId('user-name')).toHaveText('Алексей');
});

test('the service refuses a taken name with its own text', async ({ page }) => {
  await page.goto(service.origin + '/');
  await register(page, 'maria', 'secret1');
  await expect(page.getByTestId('user-name')).toHaveText('maria');
  await signOut(page);
  await register(page, 'maria', 'another1');
  await expect(page.getByRole('alert')).not.toBeEmpty();
  await expect(page.getByText('Создай аккаунт')).toBeVisible();
});

test('a guest account shows the banner, and leaving asks first', async ({ page }) => {
  await page.goto(service.origin + '/');
  await page.getByRole('button', { name: 'Заглянуть как гость — без регистрации' }).click();
  await expect(page.getByText('Гостевой аккаунт: он существует только на этом устройстве.', { exact: false })).toBeVisible();

  await page.getByRole('button', { name: 'Скрыть' }).click();
  await expect(page.getByText('Гостевой аккаунт:', { exact: false })).toHaveCount(0);
  await page.reload();
  await expect(page.getByTestId('user-name')).toBeVisible();
  await expect(page.getByText('Гостевой аккаунт:', { exact: false })).toHaveCount(0);

  await signOut(page);
  const dialog = page.getByRole('dialog', { name: 'Выйти из гостевого аккаунта?' });
  await expect(dialog).toBeVisible();
  await dialog.getByRole('button', { name: 'Остаться' }).click();
  await expect(dialog).toHaveCount(0);
  await expect(page.getByTestId('user-name')).toBeVisible();

  await signOut(page);
  await page.getByRole('button', { name: 'Всё равно выйти' }).click();
  await expectSignInScreen(page);
});

test('a token revoked on the service leads back to the sign-in screen and is removed', async ({ people }) => {
  const { page } = await people.newPerson(service.origin, 'boris');
  await expect(page.getByTestId('user-name')).toHaveText('boris');
  service.admin('revoke-tokens', 'boris');
  await page.reload();
  await expectSignInScreen(page);
  expect(await storedToken(page)).toBeNull();
});

test('a banned account sees the blocked screen with the service text', async ({ people }) => {
  const { page } = await people.newPerson(service.origin, 'spammer');
  // The app is closed while the ban is set: a request of the open page would meet the ban first and end the session
  // there, and a reload after that finds no token. Opened again, its first question meets the ban.
  await page.goto('about:blank');
  service.admin('ban', 'spammer', '--reason', 'Рассылка спама');
  await page.goto(service.origin + '/');
  await expect(page.getByRole('heading', { name: 'Аккаунт заблокирован' })).toBeVisible();
  await expect(page.getByText('Рассылка спама', { exact: false })).toBeVisible();
  expect(await storedToken(page)).toBeNull();
  await page.getByRole('button', { name: 'Выйти' }).click();
  await expectSignInScreen(page);
});

test('the service stopped shows the lost-connection screen; back again, the shell returns by itself', async ({ page }) => {
  await servePackagedClient(page, service.origin);
  await page.goto(service.origin + '/');
  await register(page, 'vera', 'secret1');
  await expect(page.getByTestId('user-name')).toBeVisible();
  await service.stop();
  await page.reload();
  await expect(page.getByText('Связь с сервером потеряна')).toBeVisible();
  await expect(page.getByText('Пробуем переподключиться…')).toBeVisible();
  await service.start();
  await expect(page.getByTestId('user-name')).toHaveText('vera');
});
