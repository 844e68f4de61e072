import type { Page } from '@playwright/test';
import { expectConnected } from '../support/people';
import { capture } from '../support/screenshots';
import { DevService } from '../support/service';
import { expect, test } from '../support/test';
import { expectSignInScreen, signIn } from '../support/ui';

let service: DevService;

test.beforeEach(async () => {
  service = new DevService();
  await service.start();
});
test.afterEach(async () => {
  await service.dispose();
});

const consoleTab = (page: Page, name: string) => page.getByRole('tab', { name: new RegExp(`^${name}`) });
const userRow = (page: Page, name: string) => page.getByTestId('admin-user').filter({ hasText: name });

test('an administrator bans a signed-in user, who sees the blocked screen at once; an unban lets them in; a report is closed; an announcement reaches the bell', async ({
  people,
}) => {
  const admin = await people.newPerson(service.origin, 'root', 'Модератор');
  const ivan = await people.newPerson(service.origin, 'ivan', 'Иван');
  service.admin('make-admin', 'root');
  await expectConnected(ivan.page);

  // A user who is not an administrator lands on the home screen, and no administration request is made.
  const asked: string[] = [];
  ivan.page.on('request', (r) => {
    if (new URL(r.url()).pathname.startsWith('/admin/')) asked.push(r.url());
  });
  await ivan.page.goto(`${service.origin}/#/admin`);
  await expect(ivan.page).toHaveURL(/#\/$/);
  await expect(ivan.page.getByTestId('admin-console')).toHaveCount(0);

  // A report filed by Ivan waits in "Жалобы".
  const filed = await fetch(`${service.origin}/reports`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${ivan.token}` },
    body: JSON.stringify({ targetType: 'user', targetId: admin.id, reason: 'Грубит в чате' }),
  });
  expect(filed.ok).toBe(true);

  // The administrator reaches the console from the user menu.
  await admin.page.reload();
  await admin.page.getByTestId('user-name').click();
  await admin.page.getByRole('menuitem', { name: 'Админ-панель' }).click();
  await expect(admin.page.getByTestId('admin-console')).toBeVisible();
  await expect(admin.page.getByTestId('admin-counters')).toContainText('2 польз.');
  await expect(admin.page.getByTestId('admin-figure').filter({ hasText: 'Пользователей' })).toContainText('2');
  await expect(admin.page.getByTestId('admin-server')).toContainText('Процессор');
  await capture(admin.page, 'admin-dashboard-1100x720');

  await consoleTab(admin.page, 'Жалобы').click();
  const report = admin.page.getByTestId('admin-report');
  await expect(report).toContainText('Пользователь @root');
  await expect(report).toContainText('«Грубит в чате»');
  await expect(report).toContainText('от @ivan');
  await report.getByRole('button', { name: 'Закрыть' }).click();
  await expect(admin.page.getByText('Открытых жалоб нет 🎉')).toBeVisible();
  await expect(admin.page.getByTestId('admin-counters')).toContainText('0 жалоб');

  // A ban without an end: Ivan's open client shows the blocked screen with the reason.
  await consoleTab(admin.page, 'Пользователи').click();
  await admin.page.getByRole('searchbox', { name: 'Поиск по имени или логину' }).fill('ива');
  await expect(admin.page.getByTestId('admin-user')).toHaveCount(1);
  await userRow(admin.page, 'Иван').getByRole('button', { name: 'Бан' }).click();
  const dialog = admin.page.getByRole('dialog', { name: 'Бан · Иван' });
  await dialog.getByLabel('Причина (увидит пользователь при входе)').fill('Рассылка спама');
  await dialog.getByRole('button', { name: 'Забанить' }).click();
  await expect(dialog).toHaveCount(0);
  await expect(userRow(admin.page, 'Иван')).toContainText('🔒 Рассылка спама · бессрочно');
  await capture(admin.page, 'admin-users-1100x720');
  await expect(admin.page.getByTestId('admin-counters')).toContainText('1 в бане');
  await expect(ivan.page.getByRole('heading', { name: 'Аккаунт заблокирован' })).toBeVisible();
  await expect(ivan.page.getByText('Рассылка спама', { exact: false })).toBeVisible();

  // Unbanned, Ivan signs in again.
  await userRow(admin.page, 'Иван').getByRole('button', { name: 'Разбанить' }).click();
  await expect(userRow(admin.page, 'Иван')).not.toContainText('🔒');
  await ivan.page.getByRole('button', { name: 'Выйти' }).click();
  await expectSignInScreen(ivan.page);
  await signIn(ivan.page, 'ivan', 'secret1');
  await expect(ivan.page.getByTestId('user-name')).toHaveText('Иван');
  await expectConnected(ivan.page);

  // The log tells what was done.
  await consoleTab(admin.page, 'Журнал').click();
  await expect(admin.page.getByTestId('admin-action')).toHaveCount(0);
  await admin.page.reload();
  await consoleTab(admin.page, 'Журнал').click();
  await expect(admin.page.getByTestId('admin-action').first()).toContainText('Снятие бана Иван');
  await expect(admin.page.getByTestId('admin-action').nth(1)).toContainText('Бан Иван');
  await expect(admin.page.getByTestId('admin-action').nth(2)).toContainText('Закрытие жалобы');

  // An announcement reaches Ivan's bell.
  await consoleTab(admin.page, 'Что нового').click();
  await admin.page.getByLabel('Заголовок').fill('Админ-панель');
  await admin.page.getByLabel('Что изменилось').fill('· добавили модерацию');
  await admin.page.getByRole('button', { name: 'Опубликовать' }).click();
  await expect(admin.page.getByTestId('admin-announcement')).toContainText('Админ-панель');
  await expect(ivan.page.getByTestId('bell-count')).toHaveText('1');
  await ivan.page.getByRole('button', { name: 'Уведомления' }).click();
  await expect(ivan.page.getByRole('dialog', { name: 'Уведомления' })).toContainText('· добавили модерацию');
  expect(asked).toEqual([]);
});
