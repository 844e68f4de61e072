import { expect, test } from '../support/test';
import { befriend, expectConnected, type Person } from '../support/people';
import { DevService } from '../support/service';
import { alertWith, callFrom, callView, expectHears, hangUp, incomingCard, resetHeard } from '../support/calls';
import config from '../playwright.config';

// Remote audio must play without waiting for a click in the measuring pages.
test.use({
  launchOptions: {
    ...config.use?.launchOptions,
    args: [...(config.use?.launchOptions?.args ?? []), '--autoplay-policy=no-user-gesture-required'],
  },
});
test.slow();

const RING_SECONDS = 4;
let service: DevService;
test.beforeEach(async () => {
  service = new DevService(undefined, ['--call-ring-seconds', String(RING_SECONDS)]);
  await service.start();
});
test.afterEach(async () => {
  await service.dispose();
});

async function pair(people: { newPerson(o: string, u: string): Promise<Person> }, a = 'anna', b = 'boris') {
  const [pa, pb] = [await people.newPerson(service.origin, a), await people.newPerson(service.origin, b)];
  await befriend(service.origin, pa, pb);
  await expectConnected(pb.page);
  return [pa, pb] as const;
}

async function answer(callee: Person) {
  await incomingCard(callee).getByRole('button', { name: 'Принять' }).click();
}

test('a call: the callee rings and answers, both hear each other, and a hang-up returns both to idle', async ({ people }) => {
  const [anna, boris] = await pair(people);
  await callFrom(anna, service.origin, boris);
  await expect(callView(anna)).toHaveAttribute('data-status', 'outgoing');
  await expect(incomingCard(boris)).toContainText('anna');
  await answer(boris);
  await expect(incomingCard(boris)).toHaveCount(0);
  for (const p of [anna, boris]) {
    await expect(callView(p)).toHaveAttribute('data-status', 'active');
    await expect(p.page.getByTestId('call-participant')).toHaveCount(2);
  }
  await expectHears(anna, 'boris');
  await expectHears(boris, 'anna');

  await hangUp(boris);
  for (const p of [anna, boris]) {
    await expect(callView(p)).toHaveCount(0);
    await expect(p.page.locator('[data-testid="call-audio"] audio')).toHaveCount(0);
  }
});

test('a cancelled call stops ringing, an unanswered one ends with "Нет ответа", a blocked user is offered no call', async ({ people }) => {
  const [anna, boris] = await pair(people);
  await callFrom(anna, service.origin, boris);
  await expect(incomingCard(boris)).toBeVisible();
  await hangUp(anna);
  await expect(incomingCard(boris)).toHaveCount(0);
  await expect(callView(anna)).toHaveCount(0);

  await anna.page.getByRole('button', { name: 'Позвонить', exact: true }).click();
  await expect(incomingCard(boris)).toBeVisible();
  // Nobody answers: after the ring time the caller reads why, and the callee's card goes.
  await expect(anna.page.getByRole('status').filter({ hasText: 'Нет ответа' })).toBeVisible();
  await expect(incomingCard(boris)).toHaveCount(0);
  await expect(callView(anna)).toHaveCount(0);

  const blocked = await fetch(`${service.origin}/blocks/${anna.id}`, { method: 'POST', headers: { Authorization: `Bearer ${boris.token}` } });
  expect(blocked.ok).toBe(true);
  // A blocked user is no friend any more, so the conversation offers no call (the service refuses one as well).
  await expect(anna.page.getByRole('button', { name: 'Позвонить', exact: true })).toHaveCount(0);
  await expect(incomingCard(boris)).toHaveCount(0);
});

test('a grown call: a friend invited into the running call answers and the three hear each other', async ({ people }) => {
  const [anna, boris] = await pair(people);
  const vera = await people.newPerson(service.origin, 'vera');
  await befriend(service.origin, anna, vera);
  await expectConnected(vera.page);
  await callFrom(anna, service.origin, boris);
  await answer(boris);
  await expect(callView(anna)).toHaveAttribute('data-status', 'active');

  await callView(anna).getByRole('button', { name: 'Добавить в звонок' }).click();
  await anna.page.getByRole('dialog', { name: 'Добавить в звонок' }).getByRole('button', { name: 'vera' }).click();
  await expect(incomingCard(vera)).toContainText('anna');
  await answer(vera);
  const all = [anna, boris, vera];
  for (const p of all) await expect(p.page.getByTestId('call-participant')).toHaveCount(3);
  await expect(callView(boris)).toContainText('Групповой · 3');
  for (const listener of all) for (const speaker of all) if (speaker !== listener) await expectHears(listener, speaker.username);

  // Vera leaves: the two others are told, and go on hearing each other.
  await hangUp(vera);
  for (const p of [anna, boris]) await expect(p.page.getByTestId('call-participant')).toHaveCount(2);
  await resetHeard(anna.page);
  await expectHears(anna, 'boris');
});

test('a call rides out a media server restart, and ends with the reconnect text when the server stays away', async ({ people }) => {
  const [anna, boris] = await pair(people);
  await callFrom(anna, service.origin, boris);
  await answer(boris);
  await expectHears(anna, 'boris');

  await service.stop();
  for (const p of [anna, boris]) await expect(callView(p)).toHaveAttribute('data-quality', 'lost');
  await service.start();
  for (const p of [anna, boris]) {
    await expect(callView(p)).toHaveAttribute('data-quality', /excellent|good|poor|unknown/);
    await expect(callView(p)).toHaveAttribute('data-status', 'active');
  }
  await resetHeard(anna.page);
  await resetHeard(boris.page);
  await expectHears(anna, 'boris');
  await expectHears(boris, 'anna');

  await service.stop();
  for (const p of [anna, boris]) {
    await expect(alertWith(p, 'Не удалось восстановить звонок Halcyra: ')).toBeVisible();
    await expect(callView(p)).toHaveCount(0);
  }
});

test('a voice room: a manager makes it, three members talk, a fourth sees them inside, deleting it puts all three out', async ({
  people,
}) => {
  const names = ['anna', 'boris', 'vera', 'gleb'];
  const all: Person[] = [];
  for (const n of names) all.push(await people.newPerson(service.origin, n));
  const [owner, ...others] = all;
  const api = async (who: Person, method: string, path: string, body?: unknown) => {
    const res = await fetch(service.origin + path, {
      method,
      headers: { Authorization: `Bearer ${who.token}`, ...(body ? { 'Content-Type': 'application/json' } : {}) },
      body: body ? JSON.stringify(body) : undefined,
    });
    expect(res.ok, `${method} ${path}`).toBe(true);
    return (await res.json()) as Record<string, any>;
  };
  const server = (await api(owner, 'POST', '/servers', { name: 'Голосовая' })).server;
  const { code } = await api(owner, 'POST', `/servers/${server.id}/invites`, {});
  for (const p of others) await api(p, 'POST', `/invites/${code}/join`, {});

  for (const p of all) {
    await p.page.goto(`${service.origin}/#/communities/${server.id}/voice`);
    await p.page.reload();
    await expectConnected(p.page);
  }
  const inside = all.slice(0, 3);
  const watcher = all[3];
  const roomRow = (p: Person, name: string) => p.page.getByTestId('voice-room').filter({ hasText: name });

  // The owner makes the room and renames it; every member's page follows without a reload.
  await owner.page.getByRole('button', { name: '+ Комната' }).click();
  await owner.page.getByPlaceholder('Например, Общий голос').fill('Кинозал');
  await owner.page.getByRole('button', { name: 'Создать комнату' }).click();
  await roomRow(owner, 'Кинозал').getByRole('button', { name: 'Переименовать комнату' }).click();
  await owner.page.getByPlaceholder('Например, Общий голос').fill('Большой зал');
  await owner.page.getByRole('button', { name: 'Сохранить изменения' }).click();
  for (const p of all) await expect(roomRow(p, 'Большой зал')).toHaveCount(1);
  await expect(watcher.page.getByRole('button', { name: '+ Комната' })).toHaveCount(0);
  await expect(watcher.page.getByRole('button', { name: 'Удалить комнату' })).toHaveCount(0);

  for (const p of inside) {
    await roomRow(p, 'Большой зал').getByRole('button', { name: 'Войти' }).click();
    await expect(p.page.getByTestId('room-bar')).toContainText('Большой зал');
  }
  await expect(watcher.page.getByTestId('voice-occupant')).toHaveCount(3);
  for (const p of inside) {
    await expect(p.page.getByTestId('call-participant')).toHaveCount(3);
    await expect(roomRow(p, 'Большой зал').getByTestId('call-participant')).toHaveCount(3);
  }
  await expectHears(owner, 'boris');
  await expectHears(owner, 'vera');
  await expectHears(all[2], 'anna');

  await roomRow(owner, 'Большой зал').getByRole('button', { name: 'Удалить комнату' }).click();
  await owner.page.getByRole('dialog').getByRole('button', { name: 'Удалить' }).click();
  for (const p of inside) {
    await expect(alertWith(p, 'Голосовая комната была удалена.')).toBeVisible();
    await expect(p.page.getByTestId('room-bar')).toHaveCount(0);
  }
  await expect(watcher.page.getByTestId('voice-occupant')).toHaveCount(0);
  await expect(roomRow(watcher, 'Большой зал')).toHaveCount(0);
  await expect(roomRow(watcher, 'Общий голосовой')).toHaveCount(1);
});
