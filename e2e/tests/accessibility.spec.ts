import type { Locator, Page } from '@playwright/test';
import { expectAccessible } from '../support/a11y';
import { serviceCall } from '../support/communities';
import { befriend, sendDirectMessage, type Theme } from '../support/people';
import { THEMES } from '../support/screenshots';
import { DevService } from '../support/service';
import { expect, test } from '../support/test';

let service: DevService;

test.beforeEach(async () => {
  service = new DevService();
  await service.start();
});
test.afterEach(async () => {
  await service.dispose();
});

interface Screen {
  name: string;
  path: string;
  /** What shows once the screen has its data: the audit runs on the screen as a person sees it. */
  ready: (page: Page) => Locator;
}

for (const theme of THEMES) {
  test(`every screen passes the accessibility audit, ${theme}`, async ({ people }) => {
    const signedOut = await (await people.device({ theme: theme as Theme })).newPage();
    await signedOut.goto(service.origin + '/');
    await expect(signedOut.getByText('С возвращением!')).toBeVisible();
    await expectAccessible(signedOut, 'sign-in');
    await signedOut.getByRole('button', { name: 'Нет аккаунта? Создать' }).click();
    await expect(signedOut.getByRole('button', { name: 'Зарегистрироваться' })).toBeVisible();
    await expectAccessible(signedOut, 'sign-up');

    const anna = await people.newPerson(service.origin, `anna${theme}`, 'Анна', { theme: theme as Theme });
    const boris = await people.newPerson(service.origin, `boris${theme}`, 'Борис');
    await befriend(service.origin, anna, boris);
    const group = await serviceCall<Record<string, any>>(service.origin, anna.token, 'POST', '/group-dms', { name: 'Проект', memberIds: [boris.id] });
    const community = (await serviceCall<Record<string, any>>(service.origin, anna.token, 'POST', '/servers', { name: 'Клуб' })).server as { id: string };
    const discussion = await serviceCall<Record<string, any>>(service.origin, anna.token, 'POST', `/servers/${community.id}/discussions`, { title: 'Первая тема', content: 'Всем привет', tags: [] });
    await sendDirectMessage(boris, service.origin, anna.id, 'Привет, Анна');

    const page = anna.page;
    // What was made through the API after the page started reaches its lists on a fresh start.
    await page.reload();
    const screens: Screen[] = [
      { name: 'home', path: '/', ready: (p) => p.getByTestId('recent-conversations') },
      { name: 'messages', path: '/messages', ready: (p) => p.getByText('Привет, Анна').first() },
      { name: 'direct conversation', path: `/messages/${boris.id}`, ready: (p) => p.getByText('Привет, Анна').last() },
      { name: 'group conversation', path: `/messages/group/${(group.group ?? group).id}`, ready: (p) => p.getByRole('textbox', { name: 'Сообщение' }) },
      { name: 'friends', path: '/friends', ready: (p) => p.getByText('Борис').first() },
      { name: 'communities', path: '/communities', ready: (p) => p.getByText('Клуб').first() },
      { name: 'community overview', path: `/communities/${community.id}`, ready: (p) => p.getByRole('heading', { name: 'Клуб' }).first() },
      { name: 'discussions', path: `/communities/${community.id}/discussions`, ready: (p) => p.getByText('Первая тема').first() },
      { name: 'discussion', path: `/communities/${community.id}/discussions/${discussion.id}`, ready: (p) => p.getByText('Всем привет').first() },
      { name: 'voice rooms', path: `/communities/${community.id}/voice`, ready: (p) => p.getByRole('heading', { name: 'Клуб' }).first() },
      { name: 'members', path: `/communities/${community.id}/members`, ready: (p) => p.getByTestId('roles-panel') },
      { name: 'audit log', path: `/communities/${community.id}/audit`, ready: (p) => p.getByRole('heading', { name: 'Клуб' }).first() },
    ];
    for (const screen of screens) {
      await page.goto(`${service.origin}/#${screen.path}`);
      await expect(screen.ready(page)).toBeVisible();
      await expectAccessible(page, screen.name);
    }

    // The spatial room, entered from the voice page, with its settings dialog; left again for what follows.
    await page.goto(`${service.origin}/#/communities/${community.id}/voice`);
    await page.getByTestId('spatial-entry').getByRole('button', { name: 'Войти' }).click();
    await expect(page.getByTestId('spatial-self')).toBeVisible();
    await expectAccessible(page, 'spatial room');
    await page.getByRole('button', { name: 'Настройки комнаты' }).click();
    await expect(page.getByRole('dialog', { name: 'Настройки комнаты' })).toBeVisible();
    await expectAccessible(page, 'spatial room settings');
    await page.getByRole('dialog', { name: 'Настройки комнаты' }).getByRole('button', { name: 'Выйти из комнаты' }).click();
    await expect(page.getByTestId('spatial-entry')).toBeVisible();

    await page.getByTestId('user-name').click();
    await page.getByRole('menuitem', { name: 'Настройки' }).click();
    await expect(page.getByRole('dialog')).toBeVisible();
    await expectAccessible(page, 'settings');
    await page.keyboard.press('Escape');
    await expect(page.getByRole('dialog')).toHaveCount(0);

    // The ringing alert, then the call screen once answered.
    await boris.page.goto(`${service.origin}/#/messages/${anna.id}`);
    await boris.page.getByRole('button', { name: 'Позвонить', exact: true }).click();
    await expect(page.getByRole('dialog', { name: 'Входящий звонок' })).toBeVisible();
    await expectAccessible(page, 'incoming call');
    await page.getByRole('button', { name: 'Принять' }).click();
    await expect(page.getByTestId('call-screen')).toHaveAttribute('data-status', 'active');
    await expectAccessible(page, 'call screen');
    await page.getByTestId('call-screen').getByRole('button', { name: 'Завершить' }).click();
    await expect(boris.page.getByTestId('call-screen')).toHaveCount(0);
  });
}
