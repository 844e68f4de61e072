import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from '@playwright/test';
import { expect, test } from '../support/test';
import { befriend, expectConnected, type Person } from '../support/people';
import { DevService } from '../support/service';
import { callScreen, callView, callFrom, expectHears, incomingCard, resetHeard, toneWav } from '../support/calls';
import config from '../playwright.config';

// The fake microphone plays this file in a loop: a second of tone, then a second and a half of silence.
const TONE_MS = 1000;
const SILENCE_MS = 1500;
const toneThenSilence = () => toneWav(join(tmpdir(), `solmarek-tone-${process.pid}.wav`), TONE_MS, SILENCE_MS);

test.use({
  launchOptions: {
    ...config.use?.launchOptions,
    args: [
      ...(config.use?.launchOptions?.args ?? []),
      '--autoplay-policy=no-user-gesture-required',
      `--use-file-for-fake-audio-capture=${toneThenSilence()}`,
    ],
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

/**
 * Watches, in the page, the microphone track the client publishes (whether it is enabled) beside the level of the
 * sound the microphone captured, every 20 ms.
 */
async function watchMicrophone(page: Page) {
  await page.addInitScript(() => {
    type Sample = { t: number; level: number; enabled: boolean };
    const gate = { published: [] as MediaStreamTrack[], raw: null as AnalyserNode | null, samples: [] as Sample[], ticks: [] as Array<{ t: number; level: number }> };
    // The client's own microphone level readings (its analyser of 512 samples), as voice activation sees them.
    const read = AnalyserNode.prototype.getByteTimeDomainData;
    AnalyserNode.prototype.getByteTimeDomainData = function (bytes) {
      read.call(this, bytes);
      if (bytes.length === 512) {
        let sum = 0;
        for (const b of bytes) sum += ((b - 128) / 128) ** 2;
        gate.ticks.push({ t: performance.now(), level: Math.sqrt(sum / bytes.length) });
      }
    };
    (window as unknown as { __gate: typeof gate }).__gate = gate;
    const replace = RTCRtpSender.prototype.replaceTrack;
    RTCRtpSender.prototype.replaceTrack = function (track) {
      if (track?.kind === 'audio') gate.published.push(track);
      return replace.call(this, track);
    };
    const capture = MediaDevices.prototype.getUserMedia;
    let ctx: AudioContext | null = null;
    MediaDevices.prototype.getUserMedia = async function (c) {
      const stream = await capture.call(this, c);
      const audio = stream.getAudioTracks()[0];
      if (audio && c && typeof c.audio === 'object') {
        ctx ??= new AudioContext();
        const analyser = ctx.createAnalyser();
        analyser.fftSize = 512;
        ctx.createMediaStreamSource(new MediaStream([audio.clone()])).connect(analyser);
        gate.raw = analyser;
      }
      return stream;
    };
    const buf = new Float32Array(512);
    setInterval(() => {
      const track = gate.published.at(-1);
      if (!track || !gate.raw) return;
      gate.raw.getFloatTimeDomainData(buf);
      const level = Math.sqrt(buf.reduce((a, b) => a + b * b, 0) / buf.length);
      gate.samples.push({ t: performance.now(), level, enabled: track.enabled && track.readyState === 'live' });
    }, 20);
  });
  await page.reload();
  await expectConnected(page);
}

type Sample = { t: number; level: number; enabled: boolean };
const samples = (page: Page) => page.evaluate(() => (window as unknown as { __gate: { samples: Sample[] } }).__gate.samples.splice(0));
const ticks = (page: Page) => page.evaluate(() => (window as unknown as { __gate: { ticks: Array<{ t: number; level: number }> } }).__gate.ticks.slice());
const enabledNow = (page: Page) =>
  page.evaluate(() => {
    const g = (window as unknown as { __gate: { published: MediaStreamTrack[] } }).__gate;
    return g.published.at(-1)?.enabled ?? null;
  });

async function openVoiceSettings(page: Page) {
  await page.getByTestId('user-name').click();
  await page.getByRole('menuitem', { name: 'Настройки' }).click();
  const dialog = page.getByRole('dialog', { name: 'Настройки' });
  await dialog.getByRole('button', { name: 'Голос и звук' }).click();
  return dialog;
}

test('voice activation opens on the tone and closes after the hold time; push-to-talk opens only while the key is held', async ({ people }) => {
  const anna = await people.newPerson(service.origin, 'anna');
  const boris = await people.newPerson(service.origin, 'boris');
  await befriend(service.origin, anna, boris);
  await watchMicrophone(anna.page);

  // Processing off (a steady tone would be taken for noise), threshold 40 %: an RMS of 0.1.
  let settings = await openVoiceSettings(anna.page);
  for (const name of ['Шумоподавление', 'Эхоподавление', 'Автоусиление громкости']) {
    const flag = settings.getByRole('switch', { name });
    await settings.locator('label').filter({ has: anna.page.getByRole('switch', { name }) }).click();
    await expect(flag).not.toBeChecked();
  }
  await settings.getByRole('slider', { name: 'Порог активации' }).fill('40');
  await expect(settings.getByText('Порог активации: 40%')).toBeVisible();
  await anna.page.keyboard.press('Escape');
  await expect(settings).toHaveCount(0);

  await callFrom(anna, service.origin, boris);
  await incomingCard(boris).getByRole('button', { name: 'Принять' }).click();
  await expect(callView(anna)).toHaveAttribute('data-status', 'active');
  await expectHears(boris, 'anna');

  // Three cycles of tone and silence, read from the samples.
  await samples(anna.page);
  const seen: Sample[] = [];
  await expect
    .poll(async () => {
      seen.push(...(await samples(anna.page)));
      return seen.length ? seen.at(-1)!.t - seen[0].t : 0;
    })
    .toBeGreaterThan(3 * (TONE_MS + SILENCE_MS));
  const loud = (s: Sample) => s.level > 0.05;
  const during = seen.filter((s) => loud(s));
  // Open through the tone (the first 100 ms tick may come after its start).
  expect(during.filter((s) => s.enabled).length / during.length).toBeGreaterThan(0.8);
  // Each close comes at the first level reading 320 ms or more after the last one at or above the threshold
  // (40 % is an RMS of 0.1): never sooner, and within a reading's interval (and a busy machine's slack) after.
  const readings = await ticks(anna.page);
  const closes = seen.filter((s, i) => i > 0 && seen[i - 1].enabled && !s.enabled).map((s) => s.t);
  expect(closes.length).toBeGreaterThanOrEqual(2);
  for (const at of closes) {
    const lastLoud = readings.filter((r) => r.t <= at && r.level >= 0.1).at(-1)!;
    expect(at - lastLoud.t).toBeGreaterThanOrEqual(320);
    expect(at - lastLoud.t).toBeLessThan(1000);
  }
  const toneEnds: number[] = [];
  const lastT = seen.at(-1)!.t;
  for (let i = 1; i < seen.length; i++) {
    if (loud(seen[i - 1]) && !loud(seen[i]) && lastT - seen[i].t > SILENCE_MS) toneEnds.push(seen[i].t);
  }
  const deepSilence = seen.filter((s) => toneEnds.some((end) => s.t - end > 1000 && s.t - end < SILENCE_MS - 100));
  expect(deepSilence.length).toBeGreaterThan(0);
  expect(deepSilence.every((s) => !s.enabled)).toBe(true);

  // Push-to-talk on V, chosen by pressing it, while the call runs (collapsed to its bar, so the shell is reachable).
  await callScreen(anna).getByRole('button', { name: 'Чат', exact: true }).first().click();
  await expect(anna.page.getByTestId('call-bar')).toBeVisible();
  settings = await openVoiceSettings(anna.page);
  await settings.getByRole('button', { name: 'Рация' }).click();
  await settings.getByRole('button', { name: 'Клавиша рации' }).click();
  await expect(settings.getByRole('button', { name: 'Клавиша рации' })).toHaveText('Нажмите клавишу…');
  await anna.page.keyboard.press('KeyV');
  await expect(settings.getByRole('button', { name: 'Клавиша рации' })).toHaveText('V');
  await anna.page.keyboard.press('Escape');
  await expect(settings).toHaveCount(0);

  await expect.poll(() => enabledNow(anna.page)).toBe(false);
  await samples(anna.page);
  const idle: Sample[] = [];
  await expect
    .poll(async () => {
      idle.push(...(await samples(anna.page)));
      return idle.length ? idle.at(-1)!.t - idle[0].t : 0;
    })
    .toBeGreaterThan(TONE_MS + SILENCE_MS);
  expect(idle.some(loud)).toBe(true);
  expect(idle.every((s) => !s.enabled)).toBe(true);

  await anna.page.keyboard.down('KeyV');
  await expect.poll(() => enabledNow(anna.page)).toBe(true);
  await resetHeard(boris.page);
  await expectHears(boris, 'anna');
  await anna.page.keyboard.up('KeyV');
  await expect.poll(() => enabledNow(anna.page)).toBe(false);
});
