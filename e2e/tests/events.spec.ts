import { type Page } from '@playwright/test';
import { expect, test } from '../support/test';
import { seedCommunity, serviceCall } from '../support/communities';
import { expectConnected } from '../support/people';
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

const card = (page: Page, title: string) => page.getByTestId('event-card').filter({ hasText: title });

/** The next whole minute at least 20 s away, as the page's local `datetime-local` value. */
async function nextMinute(page: Page): Promise<{ local: string }> {
  return page.evaluate(() => {
    const d = new Date(Date.now() + 20_000);
    d.setSeconds(0, 0);
    d.setMinutes(d.getMinutes() + 1);
    const pad = (n: number) => String(n).padStart(2, '0');
    return {
      local: `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`,
    };
  });
}

test('a meeting in a voice room: an answer both see after a reload, on both home screens, and one under way with "Войти"', async ({ people }) => {
  const anna = await people.newPerson(service.origin, 'anna', 'Анна');
  const boris = await people.newPerson(service.origin, 'boris', 'Борис');
  const { id, voiceRoomId } = await seedCommunity(service.origin, anna, 'Хор', [boris]);
  const voicePage = `${service.origin}/#/communities/${id}/voice`;

  await anna.page.goto(voicePage);
  await expect(anna.page.getByTestId('events-upcoming')).toContainText('Запланированных встреч нет — создайте первую.');
  await anna.page.getByRole('button', { name: 'Создать встречу' }).click();
  const dialog = anna.page.getByRole('dialog', { name: 'Новая встреча' });
  await expect(dialog.getByLabel('Длительность')).toHaveValue('30');
  await dialog.getByLabel('Название').fill('  Репетиция  ');
  await dialog.getByLabel('Описание (необязательно)').fill('Поём по нотам');
  const start = await nextMinute(anna.page);
  await dialog.getByLabel('Когда').fill(start.local);
  await dialog.getByLabel('Длительность').selectOption({ label: '1,5 часа' });
  await dialog.getByLabel('Голосовая комната (необязательно)').selectOption({ label: 'Общий голосовой' });
  await dialog.getByRole('button', { name: 'Создать встречу' }).click();
  await expect(dialog).toHaveCount(0);
  await expect(card(anna.page, 'Репетиция').getByTestId('event-meta')).toContainText('1.5 ч · 0 идут · 🔊 Общий голосовой');

  // Boris joined through the API from outside this page: it learns of the community when it loads again.
  await boris.page.goto(voicePage);
  await boris.page.reload();
  const borisCard = card(boris.page, 'Репетиция');
  await expect(borisCard).toContainText('Поём по нотам');
  await borisCard.getByRole('button', { name: 'Пойду', exact: true }).click();
  await expect(borisCard.getByTestId('event-meta')).toContainText('1 идут');
  await expect(borisCard.getByRole('button', { name: 'Пойду', exact: true })).toHaveAttribute('aria-pressed', 'true');
  // What the service kept, not only what the card showed at once.
  for (const page of [anna.page, boris.page]) {
    await page.reload();
    await expect(card(page, 'Репетиция').getByTestId('event-meta')).toContainText('1 идут');
  }
  await expect(card(boris.page, 'Репетиция').getByRole('button', { name: 'Пойду', exact: true })).toHaveAttribute('aria-pressed', 'true');
  await expect(card(anna.page, 'Репетиция').getByRole('button', { name: 'Пойду', exact: true })).toHaveAttribute('aria-pressed', 'false');

  for (const page of [anna.page, boris.page]) {
    await page.goto(`${service.origin}/#/`);
    await expect(page.getByTestId('home-event')).toContainText('Репетиция');
    await expect(page.getByTestId('home-event')).toContainText('1 идут');
  }

  // A meeting that began a minute ago is under way by the service's clock; the planned one stays ahead.
  await serviceCall(service.origin, anna.token, 'POST', `/servers/${id}/events`, {
    title: 'Распевка',
    description: '',
    startAt: new Date(Date.now() - 60_000).toISOString(),
    durationMin: 30,
    channelId: voiceRoomId,
  });
  await boris.page.goto(voicePage);
  await boris.page.reload();
  await expect(boris.page.getByTestId('events-live').getByTestId('event-card')).toContainText('Распевка');
  await expect(boris.page.getByTestId('events-live').getByTestId('event-card')).toContainText('идёт');
  await expect(boris.page.getByTestId('events-upcoming').getByTestId('event-card')).toContainText('Репетиция');
  await expectConnected(boris.page);
  await card(boris.page, 'Распевка').getByRole('button', { name: 'Войти' }).click();
  // Entering goes through the call controller: Boris is in the meeting's room, and Anna's page shows him there.
  await expect(card(boris.page, 'Распевка').getByRole('button', { name: 'Выйти' })).toBeVisible();
  await anna.page.goto(voicePage);
  await expect(anna.page.getByTestId('voice-occupant').filter({ hasText: 'Борис' })).toBeVisible();
});

test('the organizer deletes a meeting after the question; a plain member has no delete button', async ({ people }) => {
  const anna = await people.newPerson(service.origin, 'anna', 'Анна');
  const boris = await people.newPerson(service.origin, 'boris', 'Борис');
  const { id } = await seedCommunity(service.origin, anna, 'Хор', [boris]);
  const startAt = new Date(Date.now() + 24 * 3600_000).toISOString();
  await serviceCall(service.origin, anna.token, 'POST', `/servers/${id}/events`, { title: 'Концерт', description: '', startAt, durationMin: 120, channelId: null });

  await boris.page.goto(`${service.origin}/#/communities/${id}/voice`);
  await boris.page.reload();
  await expect(card(boris.page, 'Концерт').getByTestId('event-meta')).toContainText('2 ч · 0 идут');
  await expect(card(boris.page, 'Концерт').getByRole('button', { name: 'Войти' })).toHaveCount(0);
  await expect(card(boris.page, 'Концерт').getByRole('button', { name: 'Удалить встречу' })).toHaveCount(0);

  await anna.page.goto(`${service.origin}/#/communities/${id}/voice`);
  await card(anna.page, 'Концерт').getByRole('button', { name: 'Удалить встречу' }).click();
  const ask = anna.page.getByRole('dialog').filter({ hasText: 'Удалить встречу «Концерт»?' });
  await ask.getByRole('button', { name: 'Удалить' }).click();
  await expect(anna.page.getByTestId('events-upcoming')).toContainText('Запланированных встреч нет — создайте первую.');
  await boris.page.reload();
  await expect(boris.page.getByTestId('event-card')).toHaveCount(0);
});

for (const theme of THEMES) {
  test(`screenshots of the overview, the invite dialog and the meetings, ${theme}`, async ({ people }) => {
    const friend = await people.newPerson(service.origin, `olga${theme}`, 'Ольга');
    const owner = await themedPerson(people, service.origin, theme, `denis${theme}`, 'Денис');
    const { id, voiceRoomId } = await seedCommunity(service.origin, owner, 'Настолки по пятницам', [friend]);
    await serviceCall(service.origin, owner.token, 'POST', `/servers/${id}/discussions`, { title: 'Во что играем в пятницу?', content: 'Предлагайте игры', tags: [] });
    await serviceCall(service.origin, friend.token, 'POST', `/servers/${id}/discussions`, { title: 'Правила «Каркассона»', content: 'Короткая памятка', tags: [] });
    const now = Date.now();
    await serviceCall(service.origin, owner.token, 'POST', `/servers/${id}/events`, {
      title: 'Вечер настолок',
      description: 'Берите свои игры',
      startAt: new Date(now - 10 * 60_000).toISOString(),
      durationMin: 180,
      channelId: voiceRoomId,
    });
    await serviceCall(service.origin, friend.token, 'POST', `/servers/${id}/events`, {
      title: 'Турнир по «Каркассону»',
      description: '',
      startAt: new Date(now + 3 * 24 * 3600_000).toISOString(),
      durationMin: 45,
      channelId: null,
    });
    const { page } = owner;
    await page.goto(`${service.origin}/#/communities/${id}`);
    await expect(page.getByTestId('overview-discussions')).toContainText('Правила «Каркассона»');
    await expect(page.getByTestId('overview-online')).toContainText('Сейчас в сети — 2');
    await page.mouse.click(5, 715);
    await capture(page, `community-overview-1100x720-${theme}`);

    await page.getByRole('button', { name: 'Пригласить' }).first().click();
    await expect(page.getByRole('img', { name: 'QR-код приглашения' })).toBeVisible();
    await capture(page, `invite-dialog-1100x720-${theme}`);
    await page.getByRole('dialog', { name: 'Пригласить в сообщество' }).getByRole('button', { name: 'Закрыть' }).click();

    await page.goto(`${service.origin}/#/communities/${id}/voice`);
    await expect(page.getByTestId('events-live')).toContainText('Вечер настолок');
    await expect(page.getByTestId('events-upcoming')).toContainText('Турнир по «Каркассону»');
    await page.mouse.click(5, 715);
    await capture(page, `community-events-1100x720-${theme}`);
    await page.getByRole('button', { name: 'Создать встречу' }).click();
    await expect(page.getByRole('dialog', { name: 'Новая встреча' })).toBeVisible();
    await capture(page, `new-event-1100x720-${theme}`);
  });
}
