import { type Page } from '@playwright/test';
import { expect, test } from '../support/test';
import { storedDirectMessages } from '../support/database';
import { expectConnected, type Person } from '../support/people';
import { DevService } from '../support/service';

let service: DevService;

test.beforeEach(async () => {
  service = new DevService();
  await service.start();
});
test.afterEach(async () => {
  await service.dispose();
});

const bubbles = (page: Page) => page.getByTestId('message');
/** The bubble whose own text (not a quote inside it) holds the words. */
const bubble = (page: Page, text: string | RegExp) => bubbles(page).filter({ has: page.locator('.bubble__text', { hasText: text }) });
const field = (page: Page) => page.getByRole('textbox', { name: 'Сообщение' });

async function openWith(person: Person, peer: Person) {
  await person.page.goto(`${service.origin}/#/messages/${peer.id}`);
  await expectConnected(person.page);
  await expect(person.page.getByText('Загрузка переписки…')).toHaveCount(0);
}

async function send(page: Page, text: string) {
  await field(page).fill(text);
  await field(page).press('Enter');
}

/** Opens the message menu with a secondary click and chooses an item. */
async function menu(page: Page, text: string | RegExp, item: string) {
  await bubble(page, text).click({ button: 'right' });
  await page.getByRole('menu', { name: 'Действия сообщения' }).getByRole('menuitem', { name: item, exact: true }).click();
}

test('two people write, answer, edit, react, pin and delete; typing and read marks reach the other side', async ({ people }) => {
  const anna = await people.newPerson(service.origin, 'anna', 'Анна');
  const boris = await people.newPerson(service.origin, 'boris', 'Борис');
  await openWith(anna, boris);
  // Neither a friend nor in the list yet: the peer goes by the placeholder name until a message names them.
  await expect(anna.page.getByText('Начните переписку с Пользователь 👋')).toBeVisible();

  // Boris is not looking yet: the message is delivered, not read.
  await send(anna.page, 'Привет! Как дела?');
  const first = bubble(anna.page, 'Привет! Как дела?');
  await expect(first).toHaveAttribute('data-delivery', 'sent');
  await expect(first.getByTestId('delivery-mark')).toHaveAttribute('title', 'Доставлено');

  await expect(anna.page.getByTestId('peer-name')).toHaveText('Борис');
  await expect(field(anna.page)).toHaveAttribute('placeholder', 'Сообщение для Борис');

  await openWith(boris, anna);
  await expect(first).toHaveAttribute('data-delivery', 'read');
  await expect(first.getByTestId('delivery-mark')).toHaveAttribute('title', 'Прочитано');

  // Notices go at most once per 2.5 s, so typing goes on until one arrives.
  await expect(async () => {
    await field(anna.page).pressSequentially('.');
    await expect(boris.page.getByTestId('typing-line')).toHaveText('Анна печатает…', { timeout: 1000 });
  }).toPass();
  await field(anna.page).fill('');

  // A double click answers the message.
  await bubble(boris.page, 'Привет! Как дела?').locator('.bubble__text').dblclick();
  await expect(boris.page.getByTestId('reply-banner')).toContainText('Ответ для Анна');
  await send(boris.page, 'Отлично, спасибо');
  const answer = bubble(anna.page, 'Отлично, спасибо');
  await expect(answer.getByTestId('reply-quote')).toContainText('Привет! Как дела?');
  // Anna has the conversation open, so Boris's own message turns read on his side.
  await expect(bubble(boris.page, 'Отлично, спасибо')).toHaveAttribute('data-delivery', 'read');

  await menu(anna.page, 'Привет! Как дела?', 'Изменить');
  await expect(anna.page.getByTestId('edit-banner')).toContainText('Enter — сохранить, Esc — отменить');
  await expect(field(anna.page)).toHaveValue('Привет! Как дела?');
  await field(anna.page).fill('Привет! Как твои дела?');
  await field(anna.page).press('Enter');
  const edited = bubble(boris.page, 'Привет! Как твои дела?').first();
  await expect(edited).toContainText('изменено');
  await expect(edited).toHaveAttribute('data-delivery', 'sent');
  // The quote of the answer follows the edit on both sides.
  await expect(bubble(boris.page, 'Отлично, спасибо').getByTestId('reply-quote')).toContainText('Привет! Как твои дела?');
  await expect(anna.page.getByTestId('edit-banner')).toHaveCount(0);

  // Reactions from the quick row; the chip toggles off again.
  await bubble(anna.page, 'Отлично, спасибо').click({ button: 'right' });
  await anna.page.getByRole('group', { name: 'Быстрые реакции' }).getByRole('button', { name: '🔥' }).click();
  const chip = bubble(boris.page, 'Отлично, спасибо').locator('..').getByRole('button', { name: /🔥 1/ });
  await expect(chip).toHaveAttribute('title', 'Добавить реакцию');
  const myChip = bubble(anna.page, 'Отлично, спасибо').locator('..').getByRole('button', { name: /🔥 1/ });
  await expect(myChip).toHaveAttribute('title', 'Убрать реакцию');
  await myChip.click();
  await expect(chip).toHaveCount(0);

  // A pin made by one is seen by both; the menu then offers to unpin.
  await menu(boris.page, 'Привет! Как твои дела?', 'Закрепить');
  await expect(bubble(anna.page, 'Привет! Как твои дела?')).toHaveAttribute('data-pinned', 'true');
  await bubble(anna.page, 'Привет! Как твои дела?').click({ button: 'right' });
  await expect(anna.page.getByRole('menuitem', { name: 'Открепить' })).toBeVisible();
  await anna.page.keyboard.press('Escape');
  await expect(anna.page.getByRole('menu')).toHaveCount(0);

  // Only one's own message offers deletion; it goes for both and the quote says so.
  await bubble(boris.page, 'Привет! Как твои дела?').click({ button: 'right' });
  await expect(boris.page.getByRole('menuitem', { name: 'Удалить' })).toHaveCount(0);
  await boris.page.keyboard.press('Escape');
  await menu(anna.page, 'Привет! Как твои дела?', 'Удалить');
  const confirm = anna.page.getByRole('dialog', { name: 'Подтверждение' });
  await expect(confirm).toContainText('Удалить это сообщение для всех?');
  await confirm.getByRole('button', { name: 'Удалить' }).click();
  for (const page of [anna.page, boris.page]) {
    await expect(bubble(page, 'Сообщение удалено').first()).toBeVisible();
    await expect(bubble(page, 'Отлично, спасибо').getByTestId('reply-quote')).toContainText('Сообщение удалено');
    await expect(bubble(page, 'Привет! Как твои дела?')).toHaveCount(0);
  }
});

test('a message sent while the service is down shows its retry mark; sent again it exists once on both sides', async ({ people }) => {
  const vera = await people.newPerson(service.origin, 'vera', 'Вера');
  const gleb = await people.newPerson(service.origin, 'gleb', 'Глеб');
  await openWith(vera, gleb);
  await send(vera.page, 'До остановки');
  await expect(bubble(vera.page, 'До остановки')).toHaveAttribute('data-delivery', 'sent');

  await service.stop();
  await expect(vera.page.locator('.shell')).toHaveAttribute('data-connected', 'false');
  await send(vera.page, 'Пока сервер спит');
  const failed = bubble(vera.page, 'Пока сервер спит');
  await expect(failed).toHaveAttribute('data-delivery', 'error');
  const retry = failed.getByRole('button', { name: 'Повторить отправку' });
  await expect(retry).toHaveAttribute('title', 'Не отправлено — нажмите, чтобы повторить');

  await service.start();
  await expectConnected(vera.page);
  await retry.click();
  await expect(failed).toHaveAttribute('data-delivery', 'sent');
  await expect(bubble(vera.page, 'Пока сервер спит')).toHaveCount(1);

  await openWith(gleb, vera);
  await expect(bubble(gleb.page, 'Пока сервер спит')).toHaveCount(1);
  expect(storedDirectMessages(service.data)).toHaveLength(2);
});

test('edits and deletions made while one side was offline show when it reconnects', async ({ people }) => {
  const dina = await people.newPerson(service.origin, 'dina', 'Дина');
  const egor = await people.newPerson(service.origin, 'egor', 'Егор');
  await openWith(dina, egor);
  await send(dina.page, 'Черновик плана');
  await send(dina.page, 'Лишняя строка');
  await openWith(egor, dina);
  await expect(bubbles(egor.page)).toHaveCount(2);

  await egor.context.setOffline(true);
  await expect(egor.page.locator('.shell')).toHaveAttribute('data-connected', 'false');

  await menu(dina.page, 'Черновик плана', 'Изменить');
  await field(dina.page).fill('Окончательный план');
  await field(dina.page).press('Enter');
  await expect(bubble(dina.page, 'Окончательный план')).toContainText('изменено');
  await menu(dina.page, 'Лишняя строка', 'Удалить');
  await dina.page.getByRole('dialog', { name: 'Подтверждение' }).getByRole('button', { name: 'Удалить' }).click();
  await send(dina.page, 'Новое, пока ты был офлайн');
  await expect(bubble(dina.page, 'Новое, пока ты был офлайн')).toHaveAttribute('data-delivery', 'sent');
  // Still offline: Egor's screen shows what it had.
  await expect(bubble(egor.page, 'Черновик плана')).toBeVisible();

  await egor.context.setOffline(false);
  await expectConnected(egor.page);
  await expect(bubble(egor.page, 'Окончательный план')).toContainText('изменено');
  await expect(bubble(egor.page, 'Сообщение удалено')).toHaveCount(1);
  await expect(bubble(egor.page, 'Новое, пока ты был офлайн')).toHaveCount(1);
  await expect(bubbles(egor.page)).toHaveCount(3);
  // The resync marked the conversation read, so Dina sees the double check.
  await expect(bubble(dina.page, 'Новое, пока ты был офлайн')).toHaveAttribute('data-delivery', 'read');
});

test('a quote of a message far back loads older pages until it is there, then highlights it', async ({ people, realtime }) => {
  const zoya = await people.newPerson(service.origin, 'zoya', 'Зоя');
  const ilya = await people.newPerson(service.origin, 'ilya', 'Илья');

  // Zoya's other client writes a long history, the last message answering the very first.
  const socket = realtime(service.origin, zoya.token);
  const ask = (payload: Record<string, unknown>) => socket.timeout(30_000).emitWithAck('dm_send', { recipientId: ilya.id, ...payload });
  const firstSent = await ask({ clientId: 'dm:seed:0', content: 'Самое первое сообщение' });
  expect(firstSent.ok).toBe(true);
  for (let i = 1; i <= 130; i++) expect((await ask({ clientId: `dm:seed:${i}`, content: `Сообщение номер ${i}` })).ok).toBe(true);
  expect((await ask({ clientId: 'dm:seed:last', content: 'Помнишь, с чего мы начали?', replyToId: firstSent.message.id })).ok).toBe(true);
  socket.close();

  await openWith(ilya, zoya);
  // The newest rows are drawn; the rest of the first page waits above them, and the first message is pages away.
  await expect(bubble(ilya.page, 'Помнишь, с чего мы начали?')).toBeVisible();
  await expect(bubble(ilya.page, 'Самое первое сообщение')).toHaveCount(0);
  await bubble(ilya.page, 'Помнишь, с чего мы начали?').getByTestId('reply-quote').click();
  const target = bubble(ilya.page, 'Самое первое сообщение');
  await expect(target).toHaveClass(/bubble--highlight/);
  await expect(target).toBeInViewport();
  await expect(bubbles(ilya.page)).toHaveCount(132);
  // The highlight fades after its time.
  await expect(target).not.toHaveClass(/bubble--highlight/);

  // Far from the end, a new message counts on the scroll-down button instead of moving the view.
  const late = realtime(service.origin, zoya.token);
  expect((await late.timeout(30_000).emitWithAck('dm_send', { clientId: 'dm:late', recipientId: ilya.id, content: 'Ты тут?' })).ok).toBe(true);
  late.close();
  const down = ilya.page.getByRole('button', { name: 'Прокрутить вниз' });
  await expect(down).toContainText('1');
  await expect(target).toBeInViewport();
  await down.click();
  await expect(bubble(ilya.page, 'Ты тут?')).toBeInViewport();
  await expect(down).toHaveCount(0);
});
