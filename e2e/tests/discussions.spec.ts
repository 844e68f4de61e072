import { expect, test } from '../support/test';
import { createCommunity, inviteCode, joinByCode } from '../support/communities';
import { expectConnected } from '../support/people';
import { DevService } from '../support/service';

let service: DevService;

test.beforeEach(async () => {
  service = new DevService();
  await service.start();
});
test.afterEach(async () => {
  await service.dispose();
});

test('two members: a topic, an answer and a reaction counted for the author; refusals from the service', async ({ people }) => {
  const anna = await people.newPerson(service.origin, 'anna', 'Анна');
  const boris = await people.newPerson(service.origin, 'boris', 'Борис');
  const serverId = await createCommunity(anna.page, 'Мастерская');
  const code = await inviteCode(anna.page);
  await joinByCode(boris, code);

  // Anna opens a topic; the thread opens with her first message.
  await anna.page.getByRole('link', { name: 'Обсуждения' }).click();
  await expect(anna.page.getByText('Обсуждений пока нет. Начните первое!')).toBeVisible();
  await anna.page.getByRole('button', { name: 'Начать обсуждение' }).click();
  const dialog = anna.page.getByRole('dialog', { name: 'Новое обсуждение' });
  const create = dialog.getByRole('button', { name: 'Создать обсуждение' });
  await dialog.getByLabel('Заголовок').fill('   ');
  await expect(create).toBeDisabled();
  await dialog.getByLabel('Заголовок').fill('Новый верстак');
  await dialog.getByLabel('Первое сообщение').fill('Какой выбрать?');
  await dialog.getByLabel('Теги (через запятую)').fill(', дерево , ,инструмент');
  await create.click();
  const thread = anna.page.getByTestId('thread');
  await expect(thread.getByRole('heading', { name: 'Новый верстак' })).toBeVisible();
  await expect(thread).toContainText('#дерево#инструмент');
  await expect(thread.getByTestId('thread-post')).toContainText('Какой выбрать?');

  // She leaves the thread for home, where activity by others is counted.
  await anna.page.getByRole('navigation', { name: 'Разделы' }).getByRole('link', { name: 'Главная' }).click();
  await expectConnected(anna.page);

  // Boris finds the topic by its tag, answers the post and reacts.
  await boris.page.goto(`${service.origin}/#/communities/${serverId}/discussions`);
  await boris.page.getByTestId('discussion-card').getByRole('button', { name: '#дерево' }).click();
  await expect(boris.page.getByRole('button', { name: 'Снять фильтр дерево' })).toBeVisible();
  await boris.page.getByTestId('discussion-card').click();
  const post = boris.page.getByTestId('thread-post');
  await post.getByRole('button', { name: 'Ответить' }).click();
  await expect(boris.page.getByTestId('reply-banner')).toContainText('Ответ Анна');
  const field = boris.page.getByRole('textbox', { name: 'Сообщение' });
  await expect(field).toHaveAttribute('placeholder', 'Ответить Анна');
  await field.fill('Берите дубовый');
  await field.press('Enter');
  const answer = boris.page.getByTestId('thread-answer');
  await expect(answer).toContainText('Берите дубовый');
  await expect(answer.getByRole('button', { name: 'Ответить' })).toHaveCount(0);
  await expect(boris.page.getByTestId('reply-banner')).toHaveCount(0);

  await post.getByRole('button', { name: 'Реакция' }).click();
  await post.getByRole('listbox', { name: 'Реакции' }).getByRole('button', { name: '👍', exact: true }).click();
  await expect(post.getByTestId('reaction-chip')).toHaveText('👍 1');
  await expect(post.getByTestId('reaction-chip')).toHaveAttribute('aria-pressed', 'true');

  // Neither author nor moderator: no thread menu, no deleting Anna's post, and the service says no.
  await expect(boris.page.getByRole('button', { name: 'Действия с обсуждением' })).toHaveCount(0);
  await expect(post.getByRole('button', { name: 'Удалить' })).toHaveCount(0);
  await expect(answer.getByRole('button', { name: 'Удалить' })).toBeVisible();
  const discussionId = new URL(boris.page.url()).hash.split('/')[4]!;
  const auth = { Authorization: `Bearer ${boris.token}` };
  const refused = await boris.page.request.delete(`${service.origin}/discussions/${discussionId}`, { headers: auth });
  expect([refused.status(), (await refused.json()).error]).toEqual([403, 'Удалить может только автор или модератор']);

  // An answer to an answer is refused.
  const { discussion } = await (await boris.page.request.get(`${service.origin}/discussions/${discussionId}`, { headers: auth })).json();
  const answerId = discussion.posts.find((p: { parentId?: string }) => p.parentId).id;
  const nested = await boris.page.request.post(`${service.origin}/discussions/${discussionId}/posts`, {
    headers: auth,
    data: { content: 'вглубь', parentId: answerId },
  });
  expect([nested.status(), (await nested.json()).error]).toEqual([400, 'Отвечать можно только на сообщения верхнего уровня']);

  // Anna, who stayed on home meanwhile: the tab counts Boris's answer, home counts the posts.
  await anna.page.getByRole('navigation', { name: 'Разделы' }).getByRole('link', { name: 'Сообщества' }).click();
  await anna.page.getByTestId('community-card').filter({ hasText: 'Мастерская' }).getByRole('link', { name: 'Открыть' }).click();
  await expect(anna.page.getByTestId('tab-unread')).toHaveText('1');
  await anna.page.getByRole('link', { name: 'Обсуждения' }).click();
  await expect(anna.page.getByTestId('discussion-unread')).toHaveText('1');
  await anna.page.getByRole('navigation', { name: 'Разделы' }).getByRole('link', { name: 'Главная' }).click();
  const homeRow = anna.page.locator('a.row').filter({ hasText: 'Новый верстак' });
  await expect(homeRow).toContainText('Мастерская · 2 сообщения');

  // Opening the thread reads it.
  await homeRow.click();
  await expect(anna.page.getByTestId('thread')).toBeVisible();
  await expect(anna.page.getByTestId('tab-unread')).toHaveCount(0);
  const annaPost = anna.page.getByTestId('thread-post');
  await expect(annaPost.getByTestId('reaction-chip')).toHaveText('👍 1');
  await expect(annaPost.getByTestId('reaction-chip')).toHaveAttribute('aria-pressed', 'false');
  await expect(anna.page.getByTestId('thread-answer')).toContainText('Берите дубовый');
  await expect(anna.page.getByRole('button', { name: 'Действия с обсуждением' })).toBeVisible();
});
