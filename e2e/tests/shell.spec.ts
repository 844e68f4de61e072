import { expect, test } from '../support/test';
import { sendDirectMessage } from '../support/people';
import { capture, themedPerson, THEMES } from '../support/screenshots';
import { DevService } from '../support/service';

let service: DevService;

test.beforeEach(async () => {
  service = new DevService();
  await service.start();
});
test.afterEach(async () => {
  await service.dispose();
});

test('an unknown route is replaced by the home route, and the group route wins over a user called group', async ({ people }) => {
  const { page } = await people.newPerson(service.origin, 'router');
  await page.goto(service.origin + '/#/nothing');
  await expect(page).toHaveURL(/#\/$/);
  await expect(page.getByRole('link', { name: 'Главная' })).toHaveAttribute('aria-current', 'page');
  await page.goto(service.origin + '/#/messages/group/abc');
  await expect(page.getByRole('link', { name: 'Сообщения' })).toHaveAttribute('aria-current', 'page');
  await expect(page.getByTestId('e2e-status')).toHaveCount(0);
});

test('search: Ctrl+K focuses it; one letter stays local; two letters ask the service once after typing stops', async ({ people }) => {
  const { page } = await people.newPerson(service.origin, 'seeker');
  const asked: string[] = [];
  page.on('request', (r) => {
    if (new URL(r.url()).pathname === '/search') asked.push(new URL(r.url()).searchParams.get('q') ?? '');
  });

  // On a Russian layout the K key types «л»: the shortcut goes by the key's place.
  await page.locator('body').click();
  await page.evaluate(() => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'л', code: 'KeyK', ctrlKey: true, bubbles: true })));
  const field = page.getByRole('searchbox', { name: 'Поиск' });
  await expect(field).toBeFocused();
  await page.locator('body').click();
  await expect(field).not.toBeFocused();
  await page.keyboard.press('Control+k');
  await expect(field).toBeFocused();

  await field.pressSequentially('q');
  await expect(page.getByText('Ничего не найдено по «q»')).toBeVisible();
  await page.waitForTimeout(600);
  expect(asked).toEqual([]);

  await field.pressSequentially('wer', { delay: 60 });
  await page.waitForTimeout(800);
  expect(asked).toEqual(['qwer']);
  await page.getByRole('button', { name: 'Очистить' }).click();
  await expect(field).toHaveValue('');
});

test('"Админ-панель" appears in the user menu only for administrators', async ({ people }) => {
  const { page } = await people.newPerson(service.origin, 'plainuser');
  await page.getByTestId('user-name').click();
  await expect(page.getByRole('menuitem', { name: 'Выйти' })).toBeVisible();
  await expect(page.getByRole('menuitem', { name: 'Админ-панель' })).toHaveCount(0);

  service.admin('make-admin', 'plainuser');
  await page.reload();
  await page.getByTestId('user-name').click();
  await page.getByRole('menuitem', { name: 'Админ-панель' }).click();
  await expect(page).toHaveURL(/#\/admin$/);
});

test('the status line set from the user menu shows in the menu header and on the home screen', async ({ people }) => {
  const { page } = await people.newPerson(service.origin, 'statususer');
  await page.getByTestId('user-name').click();
  await page.getByRole('button', { name: '💻 Работаю' }).click();
  await page.getByRole('button', { name: 'Сохранить', exact: true }).click();
  await expect(page.getByRole('menu', { name: 'Меню пользователя' })).toHaveCount(0);
  await page.getByTestId('user-name').click();
  await expect(page.locator('.user-menu__status')).toHaveText('💻 Работаю');
  await page.keyboard.press('Escape');
  await page.mouse.click(5, 700);
  await expect(page.getByRole('textbox', { name: 'Статус' })).toHaveValue('💻 Работаю');
});

for (const theme of THEMES) {
  test(`screenshots of the home screen and its menus, ${theme}`, async ({ people }) => {
    const friend = await people.newPerson(service.origin, `irina${theme}`, 'Ирина Соколова');
    const { page, id: myId } = await themedPerson(people, service.origin, theme, `maxim${theme}`, 'Максим');
    await sendDirectMessage(friend, service.origin, myId, 'Привет! Созвонимся вечером? 🎧');
    await expect(page.getByTestId('conversation-preview').first()).toHaveText('Привет! Созвонимся вечером? 🎧');

    for (const [w, h] of [
      [1100, 720],
      [1440, 900],
    ]) {
      await page.setViewportSize({ width: w, height: h });
      await page.mouse.click(5, h - 5);
      await capture(page, `home-${w}x${h}-${theme}`);
      await page.getByTestId('user-name').click();
      await capture(page, `user-menu-${w}x${h}-${theme}`);
      await page.getByTestId('user-name').click();
      await page.getByRole('button', { name: 'Создать', exact: true }).click();
      await capture(page, `create-menu-${w}x${h}-${theme}`);
      await page.getByRole('button', { name: 'Закрыть' }).click();
    }
  });
}
