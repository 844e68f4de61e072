import { type Page } from '@playwright/test';
import { expect, test } from '../support/test';
import { createAccount, type Account } from '../support/accounts';
import { befriend, type People } from '../support/people';
import { DevService } from '../support/service';
import { HarnessSite } from '../support/transport/transportPage';
import config from '../playwright.config';

// Remote audio must play without a click in these pages, as it does after the user's gesture in the client.
test.use({
  launchOptions: {
    ...config.use?.launchOptions,
    args: [...(config.use?.launchOptions?.args ?? []), '--autoplay-policy=no-user-gesture-required'],
  },
});
test.slow();

let service: DevService;
const site = new HarnessSite();
test.beforeAll(() => site.start());
test.afterAll(() => site.stop());
test.beforeEach(async () => {
  service = new DevService();
  await service.start();
});
test.afterEach(async () => {
  await service.dispose();
});

async function call(method: string, path: string, token?: string, body?: unknown): Promise<Record<string, any>> {
  const res = await fetch(service.origin + path, {
    method,
    headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const answer = (await res.json()) as Record<string, any>;
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${answer.error}`);
  return answer;
}

const account = (username: string) => createAccount(service.origin, username);

const pairRoom = (a: Account, b: Account) => `dmcall:${[a.id, b.id].sort().join(':')}`;

interface Person extends Account {
  page: Page;
}

async function harnessFor(people: People, who: Account): Promise<Person> {
  const context = await people.device();
  const page = await context.newPage();
  await site.open(page, service.origin);
  return { ...who, page };
}

type H = {
  harness: {
    join(token: string, room: string): Promise<void>;
    camera(on: boolean): Promise<void>;
    screen(on: boolean): Promise<void>;
    leave(): void;
    dropSocket(): void;
    remoteVideos(): Array<{ user: string; source: string; frames: number; width: number }>;
    audioLevels(): Record<string, number>;
    resetAudio(): void;
    participants: Array<{ username: string; cameraOn: boolean; micMuted: boolean }>;
    connects: number;
    disconnects: string[];
    errors: string[];
    micErrors: string[];
    session(): Promise<Record<string, unknown>>;
    tryConnect(session: unknown): Promise<string>;
  };
};

const join = (p: Person, room: string) => p.page.evaluate(([t, r]) => (window as unknown as H).harness.join(t, r), [p.token, room] as const);
const camera = (p: Person, on: boolean) => p.page.evaluate((v) => (window as unknown as H).harness.camera(v), on);
const videos = (p: Person) => p.page.evaluate(() => (window as unknown as H).harness.remoteVideos());
const framesOf = async (p: Person, user: string, source: string) => (await videos(p)).find((v) => v.user === user && v.source === source)?.frames ?? -1;
const levelOf = async (p: Person, user: string) => (await p.page.evaluate(() => (window as unknown as H).harness.audioLevels()))[user] ?? 0;
const names = (p: Person) => p.page.evaluate(() => (window as unknown as H).harness.participants.map((x) => x.username).sort());

// Silence measures 0; the fake microphone's tone comes through the Opus round trip well above this.
const ABOVE_SILENCE = 0.01;

/** Frames of that video keep coming: the count grows past where it stands now. */
async function expectFramesFlowing(p: Person, user: string, source: string) {
  await expect.poll(() => framesOf(p, user, source), { message: `${p.username} sees ${user}'s ${source}` }).toBeGreaterThan(0);
  const seen = await framesOf(p, user, source);
  await expect.poll(() => framesOf(p, user, source)).toBeGreaterThan(seen + 5);
}

async function expectHears(p: Person, user: string) {
  await expect.poll(() => levelOf(p, user), { message: `${p.username} hears ${user}` }).toBeGreaterThan(ABOVE_SILENCE);
}

test('two participants hear and see each other through the media server', async ({ people }) => {
  const anna = await account('anna');
  const boris = await account('boris');
  const room = pairRoom(anna, boris);
  const [a, b] = [await harnessFor(people, anna), await harnessFor(people, boris)];
  await join(a, room);
  await join(b, room);
  await camera(a, true);
  await camera(b, true);

  await expect.poll(() => names(a)).toEqual(['anna', 'boris']);
  await expect.poll(() => names(b)).toEqual(['anna', 'boris']);
  await expectFramesFlowing(a, 'boris', 'camera');
  await expectFramesFlowing(b, 'anna', 'camera');
  await expectHears(a, 'boris');
  await expectHears(b, 'anna');
  expect((await videos(a)).map((v) => `${v.user}:${v.source}`)).toEqual(['boris:camera']);

  // The camera switched off leaves the others' video list; the stream itself stays negotiated.
  await camera(b, false);
  await expect.poll(async () => (await videos(a)).length).toBe(0);
  expect(await a.page.evaluate(() => (window as unknown as H).harness.errors)).toEqual([]);
});

test('three participants: everyone sees and hears the others, a screen share reaches both, a leaver is gone', async ({ people }) => {
  const [anna, boris, vera] = [await account('anna'), await account('boris'), await account('vera')];
  await befriend(service.origin, anna, boris);
  await befriend(service.origin, anna, vera);
  const group = await call('POST', '/group-dms', anna.token, { name: 'Созвон', memberIds: [boris.id, vera.id] });
  const room = `dmcall:group:${group.group?.id ?? group.id}`;
  const all = [await harnessFor(people, anna), await harnessFor(people, boris), await harnessFor(people, vera)];
  const [a, b, v] = all;
  for (const p of all) await join(p, room);
  for (const p of all) await camera(p, true);

  for (const p of all) await expect.poll(() => names(p)).toEqual(['anna', 'boris', 'vera']);
  for (const p of all) {
    for (const other of all.filter((o) => o !== p)) {
      await expectFramesFlowing(p, other.username, 'camera');
      await expectHears(p, other.username);
    }
  }

  await v.page.evaluate(() => (window as unknown as H).harness.screen(true));
  await expectFramesFlowing(a, 'vera', 'screen');
  await expectFramesFlowing(b, 'vera', 'screen');

  await v.page.evaluate(() => (window as unknown as H).harness.leave());
  for (const p of [a, b]) {
    await expect.poll(() => names(p)).toEqual(['anna', 'boris']);
    await expect.poll(async () => (await videos(p)).map((x) => x.user)).toEqual([p === a ? 'boris' : 'anna']);
    await expect.poll(() => p.page.evaluate(() => document.querySelectorAll('audio[data-participant]').length)).toBe(1);
  }
  // The two who stay still get each other's media after the renegotiation that removed the third.
  await expectFramesFlowing(a, 'boris', 'camera');
  await expectFramesFlowing(b, 'anna', 'camera');
});

test('a dropped signalling socket ends the transport once; a new one connects and media resumes', async ({ people }) => {
  const anna = await account('anna');
  const boris = await account('boris');
  const room = pairRoom(anna, boris);
  const [a, b] = [await harnessFor(people, anna), await harnessFor(people, boris)];
  await join(a, room);
  await join(b, room);
  await camera(a, true);
  await expectFramesFlowing(b, 'anna', 'camera');

  await a.page.evaluate(() => (window as unknown as H).harness.dropSocket());
  await expect.poll(() => a.page.evaluate(() => (window as unknown as H).harness.connects)).toBe(2);
  expect(await a.page.evaluate(() => (window as unknown as H).harness.disconnects)).toEqual(['Соединение с Halcyra закрыто: dropped by test']);

  await expect.poll(() => names(b)).toEqual(['anna', 'boris']);
  await b.page.evaluate(() => (window as unknown as H).harness.resetAudio());
  await expectFramesFlowing(b, 'anna', 'camera');
  await expectHears(b, 'anna');
  await expectHears(a, 'boris');
});

test('a token is good for its own user and room only, once', async ({ people }) => {
  const [anna, boris, vera] = [await account('anna'), await account('boris'), await account('vera')];
  const [a, b, v] = [await harnessFor(people, anna), await harnessFor(people, boris), await harnessFor(people, vera)];
  const room = pairRoom(anna, boris);
  await join(a, room);

  // Vera may not ask for the pair's room at all.
  const refusal = await v.page.evaluate(
    async ([r, token, o]) => {
      const res = await fetch(`${o}/media/session?room=${encodeURIComponent(r)}`, { headers: { Authorization: `Bearer ${token}` } });
      return [res.status, (await res.json()).error];
    },
    [room, vera.token, service.origin] as const,
  );
  expect(refusal).toEqual([403, 'Нет доступа к этой комнате']);

  // Boris's admission, once used by him, admits nobody else.
  const borisSession = await b.page.evaluate(
    ([t, r, o]) => fetch(`${o}/media/session?room=${encodeURIComponent(r)}`, { headers: { Authorization: `Bearer ${t}` } }).then((x) => x.json()),
    [boris.token, room, service.origin] as const,
  );
  expect(await b.page.evaluate((s) => (window as unknown as H).harness.tryConnect(s), borisSession)).toBe('connected');
  expect(await v.page.evaluate((s) => (window as unknown as H).harness.tryConnect(s), borisSession)).toBe('Токен комнаты недействителен или истёк');

  // Vera's own token for her room with Anna puts her there, not in the room Anna and Boris share.
  await join(v, pairRoom(anna, vera));
  expect(await names(v)).toEqual(['vera']);
  await expect.poll(() => names(b)).toEqual(['anna', 'boris']);
  expect(await names(a)).toEqual(['anna', 'boris']);
});
