import { type Page } from '@playwright/test';
import { expect, test } from '../support/test';
import { storedReports } from '../support/database';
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

/** Counts the sounds the page plays: audible media plays that the engine started. */
async function countTones(person: Person) {
  await person.page.addInitScript(() => {
    const w = window as unknown as { tones: number };
    w.tones = 0;
    const play = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function (this: HTMLMediaElement) {
      const audible = !this.muted && this.volume > 0;
      const started = play.call(this);
      void started.then(() => {
        if (audible) w.tones += 1;
      }, () => undefined);
      return started;
    };
  });
  await person.page.reload();
  await expectConnected(person.page);
}
const tones = (page: Page) => page.evaluate(() => (window as unknown as { tones: number }).tones);

async function openFriends(page: Page) {
  // A click, not an address change: it is also the user gesture that lets the page sound.
  await page.getByRole('navigation', { name: 'Разделы' }).getByRole('link', { name: 'Друзья' }).click();
  await expect(page.getByRole('heading', { name: 'Друзья', level: 1 })).toBeVisible();
}

async function setStatus(page: Page, text: string) {
  await page.getByTestId('user-name').click();
  const menu = page.getByRole('menu', { name: 'Меню пользователя' });
  await menu.getByRole('textbox', { name: 'Статус' }).fill(text);
  await menu.getByRole('button', { name: 'Сохранить' }).click();
  await expect(menu).toHaveCount(0);
}

const friendRow = (page: Page, name: string) => page.getByTestId('friend-row').filter({ hasText: name });

test('a request by name, its sound and count, presence with status lines and last seen, then a block the service enforces', async ({ people }) => {
  const anna = await people.newPerson(service.origin, 'anna', 'Анна');
  const boris = await people.newPerson(service.origin, 'boris', 'Борис');
  await countTones(boris);
  await openFriends(boris.page);
  await expect(boris.page.getByTestId('friends-count-requests')).toHaveText('0');
  const tonesBefore = await tones(boris.page);

  // Anna asks by login.
  await openFriends(anna.page);
  await anna.page.getByRole('button', { name: 'Добавить друга' }).first().click();
  const dialog = anna.page.getByRole('dialog', { name: 'Добавить друга' });
  await dialog.getByPlaceholder('например, alex').fill('boris');
  await dialog.getByRole('button', { name: 'Отправить заявку' }).click();
  await expect(dialog.getByTestId('add-friend-result')).toHaveText('Заявка отправлена: boris ✓');
  await expect(dialog.getByPlaceholder('например, alex')).toHaveValue('');
  await dialog.getByRole('button', { name: 'Закрыть' }).click();

  // Boris hears it, sees the count on the filter and on the bell, and accepts.
  await expect(boris.page.getByTestId('friends-count-requests')).toHaveText('1');
  await expect(boris.page.getByTestId('bell-count')).toHaveText('1');
  await expect.poll(() => tones(boris.page)).toBeGreaterThan(tonesBefore);
  await boris.page.getByTestId('friends-filter-requests').click();
  const request = boris.page.getByTestId('incoming-requests').getByTestId('request-row');
  await expect(request).toContainText('Анна');
  await expect(request).toContainText('Хочет добавить вас в друзья');
  await request.getByRole('button', { name: 'Принять' }).click();
  await expect(boris.page.getByTestId('friends-count-requests')).toHaveText('0');
  await expect(boris.page.getByTestId('friends-count-all')).toHaveText('1');
  await expect(anna.page.getByTestId('friends-count-all')).toHaveText('1');

  // Both online; then each sets a status line and the other sees it in place of "в сети".
  await boris.page.getByTestId('friends-filter-all').click();
  await expect(friendRow(anna.page, 'Борис').getByTestId('friend-presence')).toHaveText('в сети');
  await expect(friendRow(boris.page, 'Анна').getByTestId('friend-presence')).toHaveText('в сети');
  await expect(anna.page.getByTestId('friends-count-online')).toHaveText('1');
  await setStatus(boris.page, '🎧 Слушаю музыку');
  await setStatus(anna.page, '💻 Работаю');
  await expect(friendRow(anna.page, 'Борис').getByTestId('friend-presence')).toHaveText('🎧 Слушаю музыку');
  await expect(friendRow(boris.page, 'Анна').getByTestId('friend-presence')).toHaveText('💻 Работаю');

  // A friend's row opens the profile, which tells the same.
  await friendRow(anna.page, 'Борис').locator('.row__title').click();
  const profile = anna.page.getByRole('dialog', { name: 'Профиль' });
  await expect(profile.getByTestId('profile-presence')).toHaveText('🎧 Слушаю музыку');
  await profile.getByRole('button', { name: 'Закрыть' }).click();

  // Boris goes away.
  await boris.context.close();
  await expect(friendRow(anna.page, 'Борис').getByTestId('friend-presence')).toHaveText('был(а) только что');
  await expect(anna.page.getByTestId('friends-count-online')).toHaveText('0');

  // Anna blocks him from their conversation; the friendship ends.
  await anna.page.goto(`${service.origin}/#/messages/${boris.id}`);
  // The header's avatar opens the shared profile card: login, last seen, the friendship, and a call for a friend.
  await anna.page.getByRole('button', { name: 'Открыть профиль Борис' }).click();
  const card = anna.page.getByRole('dialog', { name: 'Профиль' });
  await expect(card).toContainText('@boris');
  await expect(card.getByTestId('profile-presence')).toHaveText('был(а) только что');
  await expect(card.getByRole('button', { name: 'Удалить из друзей' })).toBeEnabled();
  await expect(card.getByRole('button', { name: /Позвонить/ })).toBeEnabled();
  await card.getByRole('button', { name: 'Закрыть' }).click();

  // She reports him with a reason; the service keeps it for the moderators.
  await anna.page.getByRole('button', { name: 'Ещё' }).click();
  await anna.page.getByRole('menuitem', { name: 'Пожаловаться' }).click();
  const question = 'Пожаловаться на Борис? Опишите причину (необязательно):';
  await anna.page.getByRole('textbox', { name: question }).fill('Навязчивые сообщения');
  await anna.page.getByRole('button', { name: 'OK' }).click();
  await expect(anna.page.getByRole('alert').filter({ hasText: 'Жалоба отправлена — модераторы её рассмотрят.' })).toBeVisible();
  await anna.page.getByRole('button', { name: 'OK' }).click();
  expect(storedReports(service.data)).toEqual([
    { reporter_id: anna.id, target_type: 'user', target_id: boris.id, reason: 'Навязчивые сообщения' },
  ]);

  await anna.page.getByRole('button', { name: 'Ещё' }).click();
  await anna.page.getByRole('menuitem', { name: 'Заблокировать' }).click();
  const confirm = anna.page.getByRole('dialog', { name: 'Подтверждение' });
  await expect(confirm).toContainText('Заблокировать Борис? Вы перестанете получать сообщения и звонки, дружба будет удалена.');
  await confirm.getByRole('button', { name: 'Заблокировать' }).click();
  await expect(anna.page).toHaveURL(/#\/messages$/);
  await openFriends(anna.page);
  await expect(anna.page.getByTestId('friends-count-all')).toHaveText('0');

  // Boris comes back and tries to write: the service refuses and the screen says why.
  const borisAgain = await people.secondDevice(service.origin, 'boris');
  await borisAgain.page.goto(`${service.origin}/#/messages/${anna.id}`);
  // Only a connected page hears the service's refusal; before that the send fails as offline.
  await expectConnected(borisAgain.page);
  const field = borisAgain.page.getByRole('textbox', { name: 'Сообщение' });
  await field.fill('Ты тут?');
  await field.press('Enter');
  await expect(borisAgain.page.getByText('Пользователь заблокировал вас — сообщение не доставлено')).toBeVisible();
  await expect(borisAgain.page.getByTestId('message').filter({ hasText: 'Ты тут?' })).toHaveAttribute('data-delivery', 'error');
  // Nor does he learn whether Anna is online.
  await expect(borisAgain.page.locator('.conversation__who > span')).toHaveText('не в сети');
});

test('on a narrow window: withdrawing and declining requests, asking back makes friends at once, favourites and search', async ({ people }) => {
  const vera = await people.newPerson(service.origin, 'vera', 'Вера');
  const gleb = await people.newPerson(service.origin, 'gleb', 'Глеб');
  for (const p of [vera, gleb]) {
    await p.page.setViewportSize({ width: 400, height: 760 });
    await p.page.goto(`${service.origin}/#/friends`);
    await expect(p.page.getByRole('heading', { name: 'Друзья', level: 1 })).toBeVisible();
  }
  const ask = async (from: Person, login: string, told: string) => {
    await from.page.getByRole('button', { name: 'Добавить', exact: true }).click();
    const dialog = from.page.getByRole('dialog', { name: 'Добавить друга' });
    await dialog.getByPlaceholder('например, alex').fill(login);
    await dialog.getByRole('button', { name: 'Отправить заявку' }).click();
    await expect(dialog.getByTestId('add-friend-result')).toHaveText(told);
    await dialog.getByRole('button', { name: 'Закрыть' }).click();
  };

  // An unknown login is refused with the service's words.
  await vera.page.getByRole('button', { name: 'Добавить', exact: true }).click();
  const dialog = vera.page.getByRole('dialog', { name: 'Добавить друга' });
  await dialog.getByPlaceholder('например, alex').fill('nobody');
  await dialog.getByRole('button', { name: 'Отправить заявку' }).click();
  await expect(dialog.getByTestId('add-friend-result')).toHaveText('Пользователь не найден');
  await dialog.getByRole('button', { name: 'Закрыть' }).click();

  // Vera asks and withdraws.
  await ask(vera, 'gleb', 'Заявка отправлена: gleb ✓');
  await expect(gleb.page.getByTestId('friends-count-requests')).toHaveText('1');
  await vera.page.getByTestId('friends-filter-requests').click();
  const outgoing = vera.page.getByTestId('outgoing-requests').getByTestId('request-row');
  await expect(outgoing).toContainText('Заявка отправлена');
  await outgoing.getByRole('button', { name: 'Отменить' }).click();
  await expect(vera.page.getByText('Нет исходящих заявок')).toBeVisible();
  await expect(gleb.page.getByTestId('friends-count-requests')).toHaveText('0');

  // She asks again and Gleb declines.
  await ask(vera, 'gleb', 'Заявка отправлена: gleb ✓');
  await gleb.page.getByTestId('friends-filter-requests').click();
  const incoming = gleb.page.getByTestId('incoming-requests').getByTestId('request-row');
  await expect(incoming).toContainText('Хотел(а) бы добавить вас в друзья');
  await incoming.getByRole('button', { name: 'Отклонить' }).click();
  await expect(gleb.page.getByText('Нет входящих заявок')).toBeVisible();
  await expect(vera.page.getByText('Нет исходящих заявок')).toBeVisible();

  // Once more; this time Gleb asks back instead of accepting, which makes them friends at once.
  await ask(vera, 'gleb', 'Заявка отправлена: gleb ✓');
  await expect(gleb.page.getByTestId('friends-count-requests')).toHaveText('1');
  await ask(gleb, 'vera', 'Теперь вы друзья с vera ✓');
  await expect(vera.page.getByTestId('friends-count-all')).toHaveText('1');
  await expect(gleb.page.getByTestId('friends-count-requests')).toHaveText('0');

  // Vera marks Gleb as a favourite from his profile; the search finds him in any letter case.
  await vera.page.getByTestId('friends-filter-all').click();
  await friendRow(vera.page, 'Глеб').locator('.row__title').click();
  const profile = vera.page.getByRole('dialog', { name: 'Профиль' });
  await profile.getByRole('button', { name: 'В избранное' }).click();
  await expect(profile.getByRole('button', { name: 'Убрать из избранного' })).toBeVisible();
  await profile.getByRole('button', { name: 'Закрыть' }).click();
  await expect(vera.page.getByTestId('friends-count-favorites')).toHaveText('1');
  await vera.page.getByTestId('friends-filter-favorites').click();
  await expect(friendRow(vera.page, 'Глеб')).toBeVisible();
  await vera.page.getByRole('button', { name: 'Поиск' }).click();
  await vera.page.getByRole('searchbox', { name: 'Найти друзей' }).fill('ГЛЕ');
  await expect(friendRow(vera.page, 'Глеб')).toBeVisible();
  await vera.page.getByRole('searchbox', { name: 'Найти друзей' }).fill('анна');
  await expect(vera.page.getByText('Никого не нашлось')).toBeVisible();
  await expect(vera.page.getByTestId('friends-count-favorites')).toHaveText('1');
  // The favourite survives a reload: it is kept by the service.
  await vera.page.reload();
  await expect(vera.page.getByTestId('friends-count-favorites')).toHaveText('1');
});
