import { type APIRequestContext, type Page } from '@playwright/test';
import { expect, test } from '../support/test';
import { createAccount, type Account } from '../support/accounts';
import { befriend, expectConnected, type Person } from '../support/people';
import { DevService } from '../support/service';

let service: DevService;

test.beforeEach(async () => {
  service = new DevService();
  await service.start();
});
test.afterEach(async () => {
  await service.dispose();
});

const GONE = 'Групповой чат не найден или вы больше не участник.';
const field = (page: Page) => page.getByRole('textbox', { name: 'Сообщение' });
const bubble = (page: Page, text: string) => page.getByTestId('message').filter({ has: page.locator('.bubble__text', { hasText: text }) });
const info = (page: Page) => page.getByTestId('group-info');

const call = (request: APIRequestContext, who: Account | Person, method: 'GET' | 'POST' | 'PATCH', path: string, data?: object) =>
  request.fetch(`${service.origin}${path}`, { method, headers: { Authorization: `Bearer ${who.token}` }, data });

async function confirm(page: Page, label: string) {
  await page.getByRole('dialog').or(page.locator('.modal')).getByRole('button', { name: label, exact: true }).click();
}

/** Opens the message menu with a secondary click and chooses an item (a quick reaction or an action). */
async function menu(page: Page, text: string, item: string) {
  await bubble(page, text).click({ button: 'right' });
  const m = page.getByRole('menu', { name: 'Действия сообщения' });
  await m.getByRole('menuitem', { name: item, exact: true }).or(m.getByRole('button', { name: item, exact: true })).click();
}

async function send(page: Page, text: string) {
  await field(page).fill(text);
  await field(page).press('Enter');
  await expect(bubble(page, text)).toHaveAttribute('data-delivery', 'sent');
}

test('three people: create, talk, rename, add a member who reads the history, remove one the service then refuses, leave, delete', async ({ people, request, realtime }) => {
  // Three browsers walk the group's whole life; on a machine shared with other work that takes a while.
  test.slow();
  const anna = await people.newPerson(service.origin, 'anna', 'Анна');
  const boris = await people.newPerson(service.origin, 'boris', 'Борис');
  const vera = await people.newPerson(service.origin, 'vera', 'Вера');
  const dima = await createAccount(service.origin, 'dima');
  for (const friend of [boris, vera, dima]) await befriend(service.origin, anna, friend);

  // Created from the "Создать" menu; one chosen friend is not enough.
  await anna.page.goto(`${service.origin}/#/messages`);
  await expectConnected(anna.page);
  await anna.page.getByRole('button', { name: 'Создать' }).click();
  await anna.page.getByRole('menuitem', { name: /Групповой диалог/ }).click();
  const create = anna.page.locator('.modal');
  await create.getByRole('textbox', { name: 'Название' }).fill('Поход');
  await create.getByRole('checkbox', { name: 'Борис' }).check();
  await expect(create.getByRole('button', { name: 'Создать чат' })).toBeDisabled();
  await create.getByRole('checkbox', { name: 'dima' }).check();
  await expect(create.getByTestId('chosen-counter')).toHaveText('2/9');
  await create.getByRole('button', { name: 'Создать чат' }).click();
  await expect(anna.page).toHaveURL(/#\/messages\/group\/[^/]+$/);
  const groupPath = new URL(anna.page.url()).hash.slice(1);
  const groupId = groupPath.split('/').pop()!;
  await expect(anna.page.getByTestId('group-name')).toHaveText('Поход');
  await expect(anna.page.getByTestId('group-count')).toHaveText('3 участников');
  await expect(field(anna.page)).toHaveAttribute('placeholder', 'Сообщение в «Поход»');

  // Talk: another member's message carries the sender's name.
  await send(anna.page, 'Всем привет');
  await boris.page.goto(`${service.origin}/#${groupPath}`);
  await expectConnected(boris.page);
  await expect(bubble(boris.page, 'Всем привет')).toBeVisible();
  await expect(boris.page.locator('.msg__sender-name', { hasText: 'Анна' })).toBeVisible();
  await send(boris.page, 'Привет, Анна');
  await expect(bubble(anna.page, 'Привет, Анна')).toBeVisible();

  // Reactions, pins, edits and deletions reach every member.
  await menu(boris.page, 'Всем привет', '🔥');
  await expect(bubble(anna.page, 'Всем привет').locator('..').getByRole('button', { name: /🔥 1/ })).toHaveAttribute('title', 'Добавить реакцию');
  await menu(boris.page, 'Всем привет', 'Закрепить');
  await expect(bubble(anna.page, 'Всем привет')).toHaveAttribute('data-pinned', 'true');
  await menu(anna.page, 'Всем привет', 'Изменить');
  await field(anna.page).fill('Всем привет, друзья');
  await field(anna.page).press('Enter');
  await expect(bubble(boris.page, 'Всем привет, друзья')).toBeVisible();
  await send(boris.page, 'лишнее');
  await menu(boris.page, 'лишнее', 'Удалить');
  await expect(boris.page.getByText('Удалить это сообщение для всех участников?')).toBeVisible();
  await confirm(boris.page, 'Удалить');
  await expect(bubble(anna.page, 'лишнее')).toHaveCount(0);
  await expect(anna.page.locator('.bubble__text--deleted')).toHaveCount(1);

  // Only the owner renames: Boris has no settings, and the service refuses his request.
  await expect(info(boris.page).getByRole('button', { name: 'Настройки' })).toHaveCount(0);
  const refused = await call(request, boris, 'PATCH', `/group-dms/${groupId}`, { name: 'Мой поход' });
  expect([refused.status(), ((await refused.json()) as { error: string }).error]).toEqual([403, 'Это может сделать только создатель группы']);
  await info(anna.page).getByRole('button', { name: 'Настройки' }).click();
  await anna.page.getByRole('textbox', { name: 'НАЗВАНИЕ' }).fill('Поход в горы');
  await anna.page.getByRole('button', { name: 'Сохранить' }).click();
  await expect(boris.page.getByTestId('group-name')).toHaveText('Поход в горы');

  // A new member reads what was said before.
  await info(anna.page).getByRole('button', { name: 'Добавить' }).click();
  await anna.page.locator('.modal').getByRole('checkbox', { name: 'Вера' }).check();
  await anna.page.locator('.modal').getByRole('button', { name: 'Добавить' }).click();
  await expect(anna.page.getByTestId('group-count')).toHaveText('4 участников');
  await vera.page.goto(`${service.origin}/#${groupPath}`);
  await expectConnected(vera.page);
  await expect(bubble(vera.page, 'Всем привет, друзья')).toBeVisible();
  await expect(bubble(vera.page, 'Привет, Анна')).toBeVisible();

  // A removed member loses the group on screen, and the service refuses to read or post for him.
  await info(anna.page).getByRole('button', { name: 'Удалить Борис' }).click();
  await confirm(anna.page, 'Удалить');
  await expect(boris.page.getByTestId('group-gone')).toHaveText(GONE);
  const history = await call(request, boris, 'GET', `/group-dms/${groupId}/messages`);
  expect([history.status(), ((await history.json()) as { error: string }).error]).toEqual([404, GONE]);
  const socket = realtime(service.origin, boris.token);
  try {
    const answer = await socket.timeout(30_000).emitWithAck('group_dm_send', { groupId, content: 'я ещё тут', clientId: 'groupdm:e2e' });
    expect(answer).toEqual({ ok: false, error: GONE });
  } finally {
    socket.close();
  }
  await expect(bubble(anna.page, 'я ещё тут')).toHaveCount(0);

  // Vera leaves from a narrow window, through the group's sheet: the group goes from her list; the others see one member fewer.
  await vera.page.setViewportSize({ width: 400, height: 800 });
  await vera.page.getByRole('button', { name: 'Сведения о группе' }).click();
  await expect(info(vera.page).getByTestId('group-member')).toHaveCount(3);
  await info(vera.page).getByRole('button', { name: 'Выйти из группы' }).click();
  await confirm(vera.page, 'Выйти');
  await expect(vera.page).toHaveURL(/#\/messages\?tab=groups$/);
  await expect(vera.page.getByTestId('group-row')).toHaveCount(0);
  await expect(anna.page.getByTestId('group-count')).toHaveText('2 участников');

  // The owner deletes it for everyone.
  await info(anna.page).getByRole('button', { name: 'Удалить группу' }).click();
  await confirm(anna.page, 'Удалить');
  await expect(anna.page).toHaveURL(/#\/messages\?tab=groups$/);
  await expect(anna.page.getByTestId('group-row')).toHaveCount(0);
  const left = await call(request, dima, 'GET', '/group-dms');
  expect(((await left.json()) as { groups: unknown[] }).groups).toEqual([]);
});

test('the eleventh member is refused: by the add dialog, and by the service with its own text', async ({ people, request }) => {
  const anna = await people.newPerson(service.origin, 'anna', 'Анна');
  const friends: Account[] = [];
  for (let i = 1; i <= 10; i++) {
    const f = await createAccount(service.origin, `friend${i}`);
    await befriend(service.origin, anna, f);
    friends.push(f);
  }
  const created = await call(request, anna, 'POST', '/group-dms', { name: 'Девятка', memberIds: friends.slice(0, 8).map((f) => f.id) });
  const groupId = ((await created.json()) as { group: { id: string } }).group.id;
  await anna.page.goto(`${service.origin}/#/messages/group/${groupId}`);
  await expectConnected(anna.page);
  await expect(anna.page.getByTestId('group-count')).toHaveText('9 участников');

  await info(anna.page).getByRole('button', { name: 'Добавить' }).click();
  const modal = anna.page.locator('.modal', { hasText: 'Добавить участников' });
  await modal.getByRole('checkbox', { name: 'friend9' }).check();
  // The tenth tick would make eleven: the dialog refuses it.
  await modal.getByRole('checkbox', { name: 'friend10' }).click();
  await expect(anna.page.getByRole('alert')).toHaveText('Максимум 10 участников');
  await anna.page.getByRole('button', { name: 'OK' }).click();
  await expect(modal.getByRole('checkbox', { name: 'friend10' })).not.toBeChecked();

  // Meanwhile the group fills up elsewhere; the service refuses the now eleventh member in its own words.
  expect((await call(request, anna, 'POST', `/group-dms/${groupId}/members`, { memberIds: [friends[9]!.id] })).status()).toBe(200);
  await expect(anna.page.getByTestId('group-count')).toHaveText('10 участников');
  await modal.getByRole('button', { name: 'Добавить' }).click();
  await expect(anna.page.getByRole('alert')).toHaveText('В группе может быть не больше 10 участников');
  await anna.page.getByRole('button', { name: 'OK' }).click();
  await modal.getByRole('button', { name: 'Отмена' }).click();
  // A full group offers no add button.
  await expect(info(anna.page).getByRole('button', { name: 'Добавить' })).toHaveCount(0);
});
