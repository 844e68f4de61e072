import { type Page } from '@playwright/test';
import { expect, test } from '../support/test';
import { communityMenu, createCommunity, inviteCode, joinByCode, openDirectory } from '../support/communities';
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

async function saveSettings(page: Page, change: (dialog: ReturnType<Page['getByRole']>) => Promise<void>) {
  await communityMenu(page, 'Настройки');
  const dialog = page.getByRole('dialog', { name: 'Настройки сообщества' });
  await change(dialog);
  await dialog.getByRole('button', { name: 'Сохранить изменения' }).click();
  await expect(dialog).toHaveCount(0);
}

const frameName = (page: Page) => page.getByTestId('community-name');

test('two members: rules before entering, a live rename, leaving, and a deletion that reaches both', async ({ people }) => {
  const anna = await people.newPerson(service.origin, 'anna', 'Анна');
  const boris = await people.newPerson(service.origin, 'boris', 'Борис');
  await expectConnected(boris.page);

  await createCommunity(anna.page, 'Книжный клуб');
  await saveSettings(anna.page, async (dialog) => {
    await dialog.getByRole('tab', { name: 'Онбординг' }).click();
    await dialog.getByText('Проверка правил при входе').click();
    await expect(dialog.getByRole('switch', { name: 'Проверка правил при входе' })).toBeChecked();
    await dialog.getByLabel('Правила сообщества').fill('1. Читайте до конца\n2. Без спойлеров');
  });
  const code = await inviteCode(anna.page);

  // Boris joins by the code and meets the rules before anything else.
  await joinByCode(boris, code);
  await boris.page.getByTestId('community-card').getByRole('link', { name: 'Открыть' }).click();
  const rules = boris.page.getByTestId('community-rules');
  await expect(rules.getByRole('heading', { name: 'Добро пожаловать в Книжный клуб' })).toBeVisible();
  await expect(rules).toContainText('1. Читайте до конца\n2. Без спойлеров');
  await expect(boris.page.getByRole('link', { name: 'Обзор' })).toHaveCount(0);
  await rules.getByRole('button', { name: 'Принять правила' }).click();
  await expect(boris.page.getByRole('link', { name: 'Обсуждения' })).toBeVisible();
  // A plain member has neither the log nor the management entries.
  await expect(boris.page.getByRole('link', { name: 'Журнал' })).toHaveCount(0);
  await boris.page.getByRole('button', { name: 'Управление сообществом' }).click();
  await expect(boris.page.getByRole('menuitem')).toHaveText(['Пригласить', 'Выйти из сообщества']);
  await boris.page.keyboard.press('Escape');
  await boris.page.mouse.click(600, 700);

  // The service refuses him management, whatever the page shows.
  const serverId = new URL(boris.page.url()).hash.split('/')[2];
  const refused = await boris.page.request.patch(`${service.origin}/servers/${serverId}`, {
    headers: { Authorization: `Bearer ${boris.token}` },
    data: { name: 'Захват' },
  });
  expect([refused.status(), (await refused.json()).error]).toEqual([403, 'Недостаточно прав для управления сообществом']);

  // Anna renames it; Boris sees the new name without reloading.
  await saveSettings(anna.page, async (dialog) => {
    await dialog.getByLabel('Название сообщества').fill('Клуб любителей книг');
  });
  await expect(frameName(boris.page)).toHaveText('Клуб любителей книг');

  // Boris leaves; Anna's card counts one member again.
  await boris.page.getByRole('button', { name: 'Управление сообществом' }).click();
  await boris.page.getByRole('menuitem', { name: 'Выйти из сообщества' }).click();
  const confirm = boris.page.getByRole('dialog', { name: 'Подтверждение' });
  await expect(confirm).toContainText('Выйти из сообщества «Клуб любителей книг»?');
  await confirm.getByRole('button', { name: 'Выйти' }).click();
  await expect(boris.page.getByText('У вас пока нет сообществ. Создайте своё или вступите по коду — справа.')).toBeVisible();
  await anna.page.getByRole('link', { name: '← Все сообщества' }).click();
  await expect(anna.page.getByTestId('community-card')).toContainText('1 участник · 2 канала');

  // He comes back (the rules again), and stays in the community while Anna deletes it.
  await joinByCode(boris, code);
  await boris.page.getByTestId('community-card').getByRole('link', { name: 'Открыть' }).click();
  await boris.page.getByRole('button', { name: 'Принять правила' }).click();
  await expect(frameName(boris.page)).toHaveText('Клуб любителей книг');

  await anna.page.getByTestId('community-card').getByRole('link', { name: 'Открыть' }).click();
  const typeName = async (answer: string) => {
    await communityMenu(anna.page, 'Удалить сообщество');
    const prompt = anna.page.getByRole('dialog', { name: 'Подтверждение' });
    await expect(prompt).toContainText('Чтобы удалить сообщество, введите его название:\nКлуб любителей книг');
    await prompt.getByRole('textbox').fill(answer);
    await prompt.getByRole('button', { name: 'OK' }).click();
  };
  // One letter off deletes nothing.
  await typeName('Клуб любителей кник');
  await expect(anna.page.getByRole('dialog', { name: 'Подтверждение' })).toHaveCount(0);
  await expect(frameName(anna.page)).toHaveText('Клуб любителей книг');
  await typeName('Клуб любителей книг');
  await expect(anna.page.getByText('У вас пока нет сообществ. Создайте своё или вступите по коду — справа.')).toBeVisible();
  await expect(boris.page.getByRole('heading', { name: 'Сообщество не найдено' })).toBeVisible();
  await boris.page.getByRole('link', { name: '← К списку сообществ' }).click();
  await expect(boris.page.getByTestId('community-card')).toHaveCount(0);
});

test('the create menu opens the new community; a one-letter name cannot be sent from there', async ({ people }) => {
  const vera = await people.newPerson(service.origin, 'vera', 'Вера');
  const page = vera.page;
  await page.getByRole('button', { name: 'Создать', exact: true }).click();
  await page.getByRole('menuitem', { name: /Создать сообщество/ }).click();
  const dialog = page.getByRole('dialog', { name: 'Создать сообщество' });
  const field = dialog.getByLabel('Название сообщества');
  await expect(field).toBeFocused();
  await field.fill('Я');
  await expect(dialog.getByRole('button', { name: 'Создать' })).toBeDisabled();
  await field.fill('Горный поход');
  await dialog.getByRole('button', { name: 'Создать' }).click();
  await expect(frameName(page)).toHaveText('Горный поход');
  await expect(page.getByRole('link', { name: 'Журнал' })).toBeVisible();
  // The home screen now lists it from the service.
  await page.getByRole('navigation', { name: 'Разделы' }).getByRole('link', { name: 'Главная' }).click();
  await expect(page.getByText('Ваши сообщества')).toBeVisible();
  await expect(page.getByRole('link', { name: /Горный поход/ })).toBeVisible();
});

const PNG = Buffer.from(
  '89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d4944415478da63f8cfc0f01f0005000201a1d8f1e90000000049454e44ae426082',
  'hex',
);

test('settings images: a file above 5 MB is refused before uploading, a chosen avatar shows once saved', async ({ people }) => {
  const { page } = await people.newPerson(service.origin, 'galina', 'Галина');
  await createCommunity(page, 'Фотоклуб');
  await communityMenu(page, 'Настройки');
  const dialog = page.getByRole('dialog', { name: 'Настройки сообщества' });
  const avatarInput = dialog.locator('input[type=file]').first();
  await avatarInput.setInputFiles({ name: 'big.png', mimeType: 'image/png', buffer: Buffer.alloc(5 * 1024 * 1024 + 1) });
  const alert = page.getByRole('dialog', { name: 'Сообщение' });
  await expect(alert).toContainText('Файл слишком большой (до 5 МБ)');
  await alert.getByRole('button', { name: 'OK' }).click();
  await expect(dialog.getByRole('button', { name: 'Загрузить' })).toHaveCount(2);

  await avatarInput.setInputFiles({ name: 'face.png', mimeType: 'image/png', buffer: PNG });
  await expect(dialog.getByRole('button', { name: 'Удалить аватар' })).toBeVisible();
  await expect(dialog.getByRole('button', { name: 'Заменить' })).toHaveCount(1);
  await dialog.getByRole('button', { name: 'Сохранить изменения' }).click();
  await expect(dialog).toHaveCount(0);
  await expect(page.locator('.community-side__card img')).toHaveAttribute('src', /\/uploads\/[a-f0-9]{32}\.png\?t=/);
});

test('narrow: favourites from the star, a card opened from the keyboard, and the tab row with its arrows', async ({ people }) => {
  const person = await people.newPerson(service.origin, 'nina', 'Нина');
  const { page } = person;
  await createCommunity(page, 'Сад и огород');
  await openDirectory(page);
  await page.getByRole('button', { name: 'Создать сообщество' }).click();
  await page.getByRole('dialog', { name: 'Создать сообщество' }).getByLabel('Название').fill('Велосипеды');
  await page.getByRole('dialog', { name: 'Создать сообщество' }).getByRole('button', { name: 'Создать' }).click();
  await expect(page.getByTestId('community-card')).toHaveCount(2);

  await page.setViewportSize({ width: 360, height: 740 });
  await expect(page.getByText('2 сообщества · 2 участника')).toBeVisible();
  const garden = page.getByTestId('community-card').filter({ hasText: 'Сад и огород' });
  await garden.getByRole('button', { name: 'В избранное' }).click();
  await expect(garden.getByRole('button', { name: 'Убрать из избранного' })).toBeVisible();
  await page.getByRole('button', { name: 'Избранные 1' }).click();
  await expect(page.getByTestId('community-card')).toHaveText([/Сад и огород/]);
  await page.getByRole('searchbox', { name: 'Поиск сообществ' }).fill('вело');
  await expect(page.getByText('Ничего не найдено')).toBeVisible();
  await page.getByRole('button', { name: 'Все 2' }).click();
  await expect(page.getByTestId('community-card')).toHaveText([/Велосипеды/]);

  await page.getByTestId('community-card').focus();
  await page.keyboard.press('Enter');
  await expect(frameName(page)).toHaveText('Велосипеды');
  const previous = page.getByRole('button', { name: 'Показать предыдущие вкладки' });
  const following = page.getByRole('button', { name: 'Показать следующие вкладки' });
  await expect(previous).toBeDisabled();
  await expect(following).toBeEnabled();
  // The active tab is kept in view: the log, last in the row, scrolls it to the end.
  await page.getByRole('tab', { name: 'Участники' }).click();
  await page.goto(`${page.url().replace(/\/members$/, '')}/audit`);
  await expect(page.getByRole('tab', { name: 'Журнал' })).toBeInViewport({ ratio: 0.95 });
  await expect(following).toBeDisabled();
  await expect(previous).toBeEnabled();
  await previous.click();
  await expect(following).toBeEnabled();
  await page.getByRole('button', { name: 'Ещё' }).click();
  await expect(page.getByRole('menuitem')).toHaveText(['Пригласить', 'Настройки', 'Выйти из сообщества', 'Удалить сообщество']);
});

for (const theme of THEMES) {
  test(`screenshots of the community directory and a community, ${theme}`, async ({ people }) => {
    const friend = await people.newPerson(service.origin, `olga${theme}`, 'Ольга');
    const { page } = await themedPerson(people, service.origin, theme, `denis${theme}`, 'Денис');
    await createCommunity(page, 'Настолки по пятницам');
    const code = await inviteCode(page);
    await joinByCode(friend, code);
    await openDirectory(page);
    await createCommunity(page, 'Фотопрогулки');
    await openDirectory(page);
    await page.mouse.click(5, 715);
    await capture(page, `communities-1100x720-${theme}`);
    await page.getByTestId('community-card').filter({ hasText: 'Настолки по пятницам' }).getByRole('link', { name: 'Открыть' }).click();
    await page.mouse.click(5, 715);
    await capture(page, `community-1100x720-${theme}`);
    await communityMenu(page, 'Настройки');
    await capture(page, `community-settings-1100x720-${theme}`);
    await page.getByRole('dialog', { name: 'Настройки сообщества' }).getByRole('button', { name: 'Отмена' }).click();
    await page.setViewportSize({ width: 390, height: 800 });
    await expect(page.getByRole('button', { name: 'Ещё' })).toBeVisible();
    await capture(page, `community-390x800-${theme}`);
    await page.getByRole('link', { name: 'Назад' }).click();
    await expect(page.getByRole('button', { name: 'Создать', exact: true }).last()).toBeVisible();
    await capture(page, `communities-390x800-${theme}`);
  });
}
