import { type Page } from '@playwright/test';
import { expect, test } from '../support/test';
import { createCommunity, inviteCode } from '../support/communities';
import { befriend, expectConnected, type Person } from '../support/people';
import { DevService } from '../support/service';

// The service's own words: a muted member's post (with the time left), a banned member's code, a refused kick.
const MUTED_TEXT = /^Вы в муте в этом сообществе и не можете писать ещё (30|29) мин$/;
const BANNED_TEXT = 'Вы заблокированы в этом сообществе';
const RANK_TEXT = 'Нельзя модерировать участника с такой же или более высокой ролью';

let service: DevService;

test.beforeEach(async () => {
  service = new DevService();
  await service.start();
});
test.afterEach(async () => {
  await service.dispose();
});

/** Types the code on the directory's join panel and returns the panel's answer line. */
async function tryJoin(person: Person, code: string) {
  await person.page.getByRole('navigation', { name: 'Разделы' }).getByRole('link', { name: 'Сообщества' }).click();
  await person.page.getByRole('textbox', { name: 'Введите код' }).fill(code);
  await person.page.getByRole('button', { name: 'Присоединиться' }).click();
  const panel = person.page.locator('.communities-panel');
  return panel.getByRole('status').or(panel.getByRole('alert'));
}

/** Opens a community tab afresh, so the page shows the community as the service has it now. */
async function openTab(person: Person, serverId: string, tab: 'members' | 'audit' | 'discussions') {
  await person.page.goto(`${service.origin}/#/communities/${serverId}/${tab}`);
  await person.page.reload();
  await expectConnected(person.page);
}

const row = (page: Page, name: string) => page.getByTestId('member-row').filter({ hasText: name });

async function openRowMenu(page: Page, name: string) {
  await page.getByRole('button', { name: `Действия с участником ${name}` }).click();
  return page.getByRole('menu');
}

/** Starts a topic; the dialog either opens the thread or keeps showing the service's refusal. */
async function startTopic(page: Page, title: string) {
  await page.getByRole('button', { name: 'Начать обсуждение' }).click();
  const dialog = page.getByRole('dialog', { name: 'Новое обсуждение' });
  await dialog.getByLabel('Заголовок').fill(title);
  await dialog.getByLabel('Первое сообщение').fill('Всем привет');
  await dialog.getByRole('button', { name: 'Создать обсуждение' }).click();
  return dialog;
}

test('three members: a friend added, a moderator mutes and unmutes but cannot kick the owner; a ban keeps the member out; the log shows it all', async ({ people }) => {
  const olga = await people.newPerson(service.origin, 'olga', 'Ольга');
  const boris = await people.newPerson(service.origin, 'boris', 'Борис');
  const clara = await people.newPerson(service.origin, 'clara', 'Клара');
  const serverId = await createCommunity(olga.page, 'Шахматный клуб');
  const code = await inviteCode(olga.page);
  await expect(await tryJoin(boris, code)).toHaveText('Вы вступили в сообщество ✓');
  await befriend(service.origin, olga, clara);

  // The owner adds her friend Clara from the members tab: the dialog lists friends who are not members yet.
  await openTab(olga, serverId, 'members');
  await expect(olga.page.getByTestId('member-row')).toHaveCount(2);
  await olga.page.getByRole('button', { name: 'Добавить', exact: true }).click();
  const adding = olga.page.getByRole('dialog', { name: 'Добавить участников' });
  await expect(adding.getByRole('checkbox')).toHaveCount(1);
  await expect(adding.getByRole('button', { name: 'Добавить' })).toBeDisabled();
  await adding.getByText('Клара').click();
  await adding.getByRole('button', { name: 'Добавить' }).click();
  await expect(adding).toHaveCount(0);

  // The owner sees all three, herself first, and makes Boris a moderator.
  await expect(olga.page.getByTestId('members-count')).toHaveText(/^3 участника · [0-3] в сети$/);
  await expect(olga.page.getByTestId('member-row')).toHaveCount(3);
  await expect(olga.page.getByTestId('member-row').first()).toContainText('ОльгаВладелец');
  await expect(olga.page.getByRole('button', { name: 'Действия с участником Ольга' })).toHaveCount(0);
  const menu = await openRowMenu(olga.page, 'Борис');
  await expect(menu.getByRole('menuitem')).toHaveText([
    'Передать права владельца',
    'Сделать администратором',
    'Сделать модератором',
    'Замутить',
    'Снять мут',
    'Кикнуть',
    'Забанить',
  ]);
  await menu.getByRole('menuitem', { name: 'Сделать модератором' }).click();
  await expect(row(olga.page, 'Борис')).toContainText('БорисМодератор');
  await expect(olga.page.getByTestId('roles-panel')).toContainText('Модератор1');

  // Boris, now a moderator, has a menu on Clara with moderation only, and none on the owner.
  await openTab(boris, serverId, 'members');
  await expect(row(boris.page, 'Борис')).toContainText('Модератор');
  await expect(boris.page.getByRole('button', { name: 'Действия с участником Ольга' })).toHaveCount(0);
  await row(boris.page, 'Клара').locator('.member-row__main').click();
  const profile = boris.page.getByRole('dialog', { name: 'Профиль' });
  await expect(profile).toContainText('@clara');
  await expect(profile.getByRole('button', { name: 'В друзья' })).toBeVisible();
  await profile.getByRole('button', { name: 'Закрыть' }).click();
  const onClara = await openRowMenu(boris.page, 'Клара');
  await expect(onClara.getByRole('menuitem')).toHaveText(['Замутить', 'Снять мут', 'Кикнуть', 'Забанить']);
  await onClara.getByRole('menuitem', { name: 'Замутить' }).click();
  const mute = boris.page.getByRole('dialog', { name: 'Замутить' });
  await expect(mute).toContainText('@clara');
  await mute.getByPlaceholder('Укажите причину наказания...').fill('Флуд в обсуждениях');
  await mute.getByPlaceholder('Бессрочно').fill('30');
  await mute.getByRole('button', { name: 'Замутить' }).click();
  await expect(mute).toHaveCount(0);

  // Clara's new topic is refused with the service's words while the mute holds.
  await openTab(clara, serverId, 'discussions');
  const refused = await startTopic(clara.page, 'Дебюты');
  await expect(refused.getByRole('alert')).toHaveText(MUTED_TEXT);
  await refused.getByRole('button', { name: 'Закрыть' }).click();

  // Boris lifts the mute; the same topic goes through.
  await (await openRowMenu(boris.page, 'Клара')).getByRole('menuitem', { name: 'Снять мут' }).click();
  await expect(boris.page.getByRole('dialog')).toHaveCount(0);
  await expect
    .poll(async () => (await audit(olga.page, serverId)).map((e) => e.action), { message: 'the unmute is stored' })
    .toContain('unmute');
  await startTopic(clara.page, 'Дебюты');
  await expect(clara.page.getByTestId('thread').getByRole('heading', { name: 'Дебюты' })).toBeVisible();

  // The page offers Boris nothing on the owner; asked directly, the service refuses him too.
  const kick = await boris.page.evaluate(
    async ({ origin, serverId, ownerId }) => {
      const r = await fetch(`${origin}/servers/${serverId}/members/${ownerId}/kick`, {
        method: 'POST',
        headers: { Authorization: `Bearer ${localStorage.getItem('token')}`, 'Content-Type': 'application/json' },
        body: JSON.stringify({ reason: 'Переворот' }),
      });
      return { status: r.status, error: ((await r.json()) as { error?: string }).error };
    },
    { origin: service.origin, serverId, ownerId: olga.id },
  );
  expect(kick).toEqual({ status: 403, error: RANK_TEXT });

  // The owner bans Clara without a limit; she leaves the list and her code no longer lets her in.
  await openTab(olga, serverId, 'members');
  await (await openRowMenu(olga.page, 'Клара')).getByRole('menuitem', { name: 'Забанить' }).click();
  const ban = olga.page.getByRole('dialog', { name: 'Забанить' });
  await ban.getByPlaceholder('Укажите причину наказания...').fill('Спам');
  await ban.getByRole('button', { name: 'Забанить' }).click();
  await expect(ban).toHaveCount(0);
  await expect(olga.page.getByTestId('member-row')).toHaveCount(2);
  await expect(olga.page.getByTestId('members-count')).toHaveText(/^2 участника · /);
  await expect(await tryJoin(clara, code)).toHaveText(BANNED_TEXT);
  await clara.page.reload();
  await expect(clara.page.getByText('У вас пока нет сообществ. Создайте своё или вступите по коду — справа.')).toBeVisible();

  // The log lists every step with its wording, and the summary counts them.
  await olga.page.getByRole('link', { name: 'Журнал' }).click();
  const entries = olga.page.getByTestId('audit-entry');
  await expect(entries).toHaveCount(4);
  const lines = (await entries.allTextContents()).join('\n');
  for (const line of [
    'Ольга Изменил роль пользователя Борис',
    'Борис Замутил пользователя Клара',
    'Борис Снял мут пользователя Клара',
    'Ольга Забанил пользователя Клара',
  ]) {
    expect(lines).toContain(line);
  }
  await expect(olga.page.getByTestId('audit-summary')).toContainText('Всего записей4');
  await expect(olga.page.getByTestId('audit-summary')).toContainText('Модерация2');
  await expect(olga.page.getByTestId('audit-summary')).toContainText('Смен ролей1');
  // The moderator has no log tab.
  await expect(boris.page.getByRole('link', { name: 'Журнал' })).toHaveCount(0);
});

/** The service's log, read as the page would with its own session. */
async function audit(page: Page, serverId: string): Promise<{ action: string }[]> {
  return page.evaluate(
    async ({ origin, serverId }) => {
      const r = await fetch(`${origin}/servers/${serverId}/audit`, { headers: { Authorization: `Bearer ${localStorage.getItem('token')}` } });
      const body = (await r.json()) as unknown;
      return (Array.isArray(body) ? body : ((body as { auditLogs?: unknown[] }).auditLogs ?? [])) as { action: string }[];
    },
    { origin: service.origin, serverId },
  );
}
