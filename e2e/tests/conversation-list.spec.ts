import { type Page } from '@playwright/test';
import { expect, test } from '../support/test';
import { expectConnected, sendDirectMessage } from '../support/people';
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

const rows = (page: Page) => page.getByTestId('conversation-row');
const footer = (page: Page) => page.locator('.conversation-list__footer');

test('the list: tabs, search, hiding a conversation until a newer message, and the new-message flow', async ({ people }) => {
  const anna = await people.newPerson(service.origin, 'anna', 'Анна');
  const boris = await people.newPerson(service.origin, 'boris', 'Борис');
  const carol = await people.newPerson(service.origin, 'carol', 'Карина');
  await sendDirectMessage(boris, service.origin, anna.id, 'Как прошла встреча?');
  await sendDirectMessage(carol, service.origin, anna.id, 'Созвонимся?');

  const page = anna.page;
  await page.goto(`${service.origin}/#/messages`);
  await expectConnected(page);
  await expect(rows(page)).toHaveCount(2);
  await expect(rows(page).first()).toContainText('Карина');
  await expect(rows(page).first().getByTestId('conversation-unread')).toHaveText('1');
  await expect(footer(page)).toHaveText('2 диалога');
  await expect(page.getByTestId('tab-count-unread')).toHaveText('2');
  await expect(page.getByTestId('summary-active')).toHaveText('2');

  // Reading one leaves one unread.
  await rows(page).filter({ hasText: 'Борис' }).getByRole('button', { name: 'Написать' }).click();
  await expect(page.getByTestId('message').filter({ hasText: 'Как прошла встреча?' })).toBeVisible();
  await page.getByRole('tab', { name: /Непрочитанные/ }).click();
  await expect(page).toHaveURL(/#\/messages\?tab=unread$/);
  await expect(rows(page)).toHaveCount(1);
  await expect(rows(page)).toContainText('Карина');
  await expect(page.getByRole('tab', { name: /Непрочитанные/ })).toHaveAttribute('aria-selected', 'true');

  await page.getByRole('tab', { name: /Все/ }).click();
  await page.getByRole('searchbox', { name: 'Найти диалог' }).fill('бор');
  await expect(rows(page)).toHaveCount(1);
  await expect(rows(page)).toContainText('Борис');
  await expect(footer(page)).toHaveText('1 диалог');
  await page.getByRole('searchbox', { name: 'Найти диалог' }).fill('');

  // Hidden, it stays hidden when the list opens again (the web edition keeps no key across a reload), until
  // Karina writes again.
  await rows(page).filter({ hasText: 'Карина' }).getByRole('button', { name: 'Убрать из списка' }).click();
  await expect(rows(page)).toHaveCount(1);
  expect(await page.evaluate(() => Object.keys(JSON.parse(localStorage.getItem('hiddenConvos') ?? '{}')))).toEqual([carol.id]);
  await page.goto(`${service.origin}/#/`);
  await page.goto(`${service.origin}/#/messages`);
  await expect(rows(page)).toHaveCount(1);
  await expect(rows(page)).toContainText('Борис');
  await sendDirectMessage(carol, service.origin, anna.id, 'Я снова здесь');
  await expect(rows(page)).toHaveCount(2);
  await expect(rows(page).first()).toContainText('Я снова здесь');

  // "Создать" → "Новое сообщение": the people of the conversations, then the conversation.
  await page.getByRole('button', { name: 'Создать', exact: true }).click();
  await page.getByRole('menuitem', { name: /Новое сообщение/ }).click();
  const dialog = page.getByRole('dialog', { name: 'Новое сообщение' });
  await expect(dialog).toContainText('Недавние');
  await expect(dialog.getByRole('button', { name: /Карина|Борис/ })).toHaveCount(2);
  await dialog.getByRole('searchbox').fill('кари');
  await expect(dialog).toContainText('Результаты');
  await dialog.getByRole('button', { name: /Карина/ }).click();
  await expect(dialog).toHaveCount(0);
  await expect(page).toHaveURL(new RegExp(`#/messages/${carol.id}$`));
  await expect(page.getByTestId('peer-name')).toHaveText('Карина');

  // The side navigation of a conversation opens the list on the chosen tab.
  await page.getByRole('tab', { name: /Групповые/ }).click();
  await expect(page).toHaveURL(/#\/messages\?tab=groups$/);
  await expect(page.getByRole('button', { name: 'Создайте первый групповой чат' })).toBeVisible();
  await expect(page.getByRole('region', { name: 'Личные диалоги' })).toHaveCount(0);
});

for (const theme of THEMES) {
  test(`screenshots of a conversation and the conversation list, ${theme}`, async ({ people }) => {
    const irina = await people.newPerson(service.origin, `irina${theme}`, 'Ирина Соколова');
    const oleg = await people.newPerson(service.origin, `oleg${theme}`, 'Олег Петров');
    const { page, id: myId } = await themedPerson(people, service.origin, theme, `maxim${theme}`, 'Максим');
    await sendDirectMessage(oleg, service.origin, myId, 'Документы отправил, посмотри вечером');
    await sendDirectMessage(irina, service.origin, myId, 'Привет! Созвонимся вечером? 🎧');
    await sendDirectMessage(irina, service.origin, myId, 'Я возьму билеты на субботу');

    await page.goto(`${service.origin}/#/messages`);
    await expect(rows(page)).toHaveCount(2);
    await capture(page, `conversation-list-1100x720-${theme}`);

    await rows(page).first().getByRole('button', { name: 'Написать' }).click();
    const field = page.getByRole('textbox', { name: 'Сообщение' });
    await page.getByTestId('message').filter({ hasText: 'Привет! Созвонимся вечером?' }).locator('.bubble__text').dblclick();
    await field.fill('Давай в восемь, я как раз освобожусь');
    await field.press('Enter');
    await expect(page.getByTestId('message').last()).toHaveAttribute('data-delivery', 'read');
    await page.getByTestId('message').filter({ hasText: 'Я возьму билеты' }).click({ button: 'right' });
    await page.getByRole('group', { name: 'Быстрые реакции' }).getByRole('button', { name: '❤️' }).click();
    await expect(page.getByRole('button', { name: /❤️ 1/ })).toBeVisible();
    await field.fill('Захвачу');
    await page.mouse.move(5, 5);
    await capture(page, `conversation-1100x720-${theme}`);
  });
}
