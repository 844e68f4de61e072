import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from '@playwright/test';
import { expect, test } from '../support/test';
import { expectConnected, type Person } from '../support/people';
import { DevService } from '../support/service';
import { seedCommunity } from '../support/communities';
import { ABOVE_SILENCE, playedLevels, toneWav } from '../support/calls';
import { capture } from '../support/screenshots';
import config from '../playwright.config';

// A steady tone, and the microphone's processing off (a steady tone would be taken for noise), so that the level
// received stays the same while people move and only the distance changes what is played.
const tone = toneWav(join(tmpdir(), `solmarek-spatial-tone-${process.pid}.wav`), 2000, 0, 0.3);
test.use({
  launchOptions: {
    ...config.use?.launchOptions,
    args: [...(config.use?.launchOptions?.args ?? []), '--autoplay-policy=no-user-gesture-required', `--use-file-for-fake-audio-capture=${tone}`],
  },
});
test.slow();
// A step that cannot happen fails with its place instead of waiting for the whole test's time.
test.use({ actionTimeout: 60_000 });

let service: DevService;
test.beforeEach(async () => {
  service = new DevService();
  await service.start();
});
test.afterEach(async () => {
  await service.dispose();
});

const floor = (p: Person) => p.page.getByTestId('spatial-floor');

/** Presses the floor at a fraction of its box (zoom 1: the fraction is the place). */
async function clickFloor(p: Person, x: number, y: number) {
  const box = (await floor(p).boundingBox())!;
  await p.page.mouse.click(box.x + x * box.width, box.y + y * box.height);
}

/** Drags oneself from where one stands to a fraction of the floor. */
async function dragSelfTo(p: Person, x: number, y: number) {
  const self = (await p.page.getByTestId('spatial-self').locator('.avatar').boundingBox())!;
  const box = (await floor(p).boundingBox())!;
  await p.page.mouse.move(self.x + self.width / 2, self.y + self.height / 2);
  await p.page.mouse.down();
  await p.page.mouse.move(box.x + x * box.width, box.y + y * box.height, { steps: 8 });
  await p.page.mouse.up();
}

const level = async (page: Page, who: string) => (await playedLevels(page))[who] ?? 0;

async function enter(p: Person, communityId: string) {
  await p.page.goto(`${service.origin}/#/communities/${communityId}/voice`);
  await expectConnected(p.page);
  await p.page.getByTestId('spatial-entry').getByRole('button', { name: 'Войти' }).click();
  await expect(p.page.getByTestId('spatial-room')).toBeVisible();
}

test('two members hear each other by distance, a reaction floats over the sender on the other screen; screenshots of the room', async ({ people }) => {
  // Two themes at once: each screen is also the room's picture in its theme.
  const anna = await people.newPerson(service.origin, 'anna', 'Анна', { theme: 'light' });
  const boris = await people.newPerson(service.origin, 'boris', 'Борис', { theme: 'dark' });
  for (const p of [anna, boris]) {
    await p.page.evaluate(() => localStorage.setItem('audioProcessing', JSON.stringify({ echoCancellation: false, noiseSuppression: false, autoGainControl: false })));
  }
  const { id } = await seedCommunity(service.origin, anna, 'Пространство', [boris]);
  for (const p of [anna, boris]) await p.page.reload();

  await enter(anna, id);
  await expect(anna.page.getByTestId('spatial-nearby')).toContainText('Пока вы один в комнате. Позовите друзей');
  await expect(anna.page.getByTestId('spatial-count')).toHaveText('1 / 50');
  await enter(boris, id);
  for (const p of [anna, boris]) {
    await expect(p.page.getByTestId('spatial-participants')).toHaveText('2 участников');
    await expect(p.page.getByTestId('spatial-peer')).toHaveCount(1);
  }
  await expect(anna.page.getByTestId('spatial-count')).toHaveText('2 / 50');

  // Anna to the centre through the room's settings; Boris close beside her, by a click on the floor.
  await anna.page.getByRole('button', { name: 'Настройки комнаты' }).click();
  await anna.page.getByRole('dialog', { name: 'Настройки комнаты' }).getByRole('button', { name: 'Вернуться в центр комнаты' }).click();
  await expect(anna.page.getByTestId('spatial-place')).toContainText('Вы в общем центре');
  await expect(boris.page.getByTestId('spatial-peer').filter({ hasText: 'Анна' })).toBeVisible();
  await clickFloor(boris, 0.03, 0.03);
  await clickFloor(boris, 0.54, 0.5);
  await expect(anna.page.getByTestId('spatial-nearby')).toContainText('Близко (до 3 м)');
  await expect(boris.page.getByTestId('spatial-nearby').getByRole('button', { name: /Анна/ })).toContainText('слышно громко');

  // Close: each hears the other.
  await expect.poll(() => level(anna.page, 'boris'), { message: 'anna hears boris close by' }).toBeGreaterThan(ABOVE_SILENCE);
  await expect.poll(() => level(boris.page, 'anna'), { message: 'boris hears anna close by' }).toBeGreaterThan(ABOVE_SILENCE);
  const close = await level(anna.page, 'boris');

  // 0.10 apart: half the level.
  await clickFloor(boris, 0.6, 0.5);
  await expect(anna.page.getByTestId('spatial-nearby')).toContainText('Рядом (3–8 м)');
  let mid = 0;
  await expect
    .poll(async () => Math.abs((mid = await level(anna.page, 'boris')) / close - 0.5), { message: 'the level at 0.10 is half the level close by' })
    .toBeLessThan(0.15);

  // The far corner: silence both ways.
  await clickFloor(boris, 0.03, 0.03);
  await expect(anna.page.getByTestId('spatial-nearby')).toContainText('Далеко (8+ м)');
  await expect.poll(() => level(anna.page, 'boris'), { message: 'anna no longer hears boris' }).toBeLessThan(close * 0.02);
  await expect.poll(() => level(boris.page, 'anna'), { message: 'boris no longer hears anna' }).toBeLessThan(close * 0.02);

  // Dragged back beside her: the level returns.
  await dragSelfTo(boris, 0.54, 0.5);
  let back = 0;
  await expect.poll(async () => Math.abs((back = await level(anna.page, 'boris')) / close - 1), { message: 'the level is back' }).toBeLessThan(0.2);
  test.info().annotations.push({ type: 'levels', description: `close ${close.toFixed(4)}, at 0.10 ${mid.toFixed(4)}, back ${back.toFixed(4)}` });

  // A reaction of Anna's floats over her avatar on Boris's screen, and goes.
  await anna.page.getByRole('button', { name: 'Реакция' }).click();
  await anna.page.getByRole('group', { name: 'Реакции' }).getByRole('button', { name: '🎉' }).click();
  const seen = boris.page.locator(`[data-testid="spatial-reaction"][data-user="${anna.id}"]`);
  await expect(seen).toHaveText('🎉');
  const over = (await seen.boundingBox())!;
  const face = (await boris.page.getByTestId('spatial-peer').filter({ hasText: 'Анна' }).locator('.avatar').boundingBox())!;
  expect(Math.abs(over.x + over.width / 2 - (face.x + face.width / 2))).toBeLessThan(face.width);
  for (const [p, theme] of [[anna, 'light'], [boris, 'dark']] as const) {
    await p.page.getByRole('heading', { name: 'Пространственная аудио-комната' }).evaluate((h) => h.scrollIntoView({ block: 'start' }));
    await p.page.mouse.move(1, 1);
    await capture(p.page, `spatial-room-1100x720-${theme}`);
  }
  await expect(seen).toHaveCount(0);

  // Leaving returns both to the entry card.
  await boris.page.getByRole('button', { name: 'Выйти', exact: true }).click();
  await expect(boris.page.getByTestId('spatial-entry')).toBeVisible();
  await expect(anna.page.getByTestId('spatial-nearby')).toContainText('Пока вы один в комнате. Позовите друзей');
});
