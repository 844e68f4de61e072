import { describe, expect, it } from 'vitest';
import { serviceForFile, type Account } from './helpers.js';

const svc = serviceForFile('meeter');
const { person, call } = svc;
const HOUR = 3600_000;
const at = (offsetMs: number) => new Date(Date.now() + offsetMs).toISOString();

/** A community of `owner` that every one of `others` has joined, with its voice room. */
async function community(owner: Account, ...others: Account[]) {
  const { body } = await call(owner, 'POST', '/servers', { name: 'Клуб' });
  const server = body.server as { id: string; channels: { id: string; type: string }[] };
  const invite = await call(owner, 'POST', `/servers/${server.id}/invites`, {});
  for (const o of others) expect((await call(o, 'POST', `/invites/${invite.body.code}/join`, {})).status).toBe(200);
  return { id: server.id, voice: server.channels.find((c) => c.type === 'voice')!.id, text: server.channels.find((c) => c.type === 'text')!.id };
}
async function schedule(acc: Account, serverId: string, fields: Record<string, unknown> = {}) {
  const res = await call(acc, 'POST', `/servers/${serverId}/events`, {
    title: 'Планёрка',
    description: '',
    startAt: at(HOUR),
    durationMin: 30,
    channelId: null,
    ...fields,
  });
  expect(res.status, JSON.stringify(res.body)).toBe(200);
  return res.body.id as string;
}
const eventsOf = async (acc: Account, serverId: string) => (await call(acc, 'GET', `/servers/${serverId}/events`)).body.events as any[];
const upcoming = async (acc: Account) => (await call(acc, 'GET', '/events/upcoming')).body.events as any[];

describe('community events', () => {
  it('lists events soonest first with the service deciding live, and drops those already over', async () => {
    const [a, b] = [await person(), await person()];
    const { id, voice } = await community(a, b);
    const later = await schedule(a, id, { title: 'Завтра', startAt: at(24 * HOUR), durationMin: 90, channelId: voice, description: '  Повестка  ' });
    const now = await schedule(a, id, { title: 'Сейчас', startAt: at(-10 * 60_000), durationMin: 30 });
    const ended = await schedule(a, id, { title: 'Была', startAt: at(-10 * 60_000), durationMin: 15 });
    // Time passes for one of them: it ended a minute ago.
    svc.service.db.prepare('UPDATE community_events SET end_ms = ? WHERE id = ?').run(Date.now() - 60_000, ended);

    const list = await eventsOf(b, id);
    expect(list.map((e) => [e.id, e.live])).toEqual([
      [now, true],
      [later, false],
    ]);
    expect(list[1]).toMatchObject({
      title: 'Завтра',
      description: 'Повестка',
      durationMin: 90,
      channelId: voice,
      going: 0,
      organizer: expect.objectContaining({ id: a.user.id }),
    });
    expect(list[1]).not.toHaveProperty('myRsvp');
  });

  it('counts answers once per member, lets one change it, and forgets the answer of one who left', async () => {
    const [a, b, c] = [await person(), await person(), await person()];
    const { id } = await community(a, b, c);
    const ev = await schedule(a, id);
    const rsvp = (who: Account, status: string) => call(who, 'POST', `/events/${ev}/rsvp`, { status });
    const shown = async (who: Account) => (await eventsOf(who, id))[0];

    for (const [who, status] of [[b, 'going'], [b, 'going'], [c, 'going']] as const) expect((await rsvp(who, status)).status).toBe(200);
    expect(await shown(a)).toMatchObject({ going: 2 });
    expect(await shown(b)).toMatchObject({ going: 2, myRsvp: 'going' });

    expect((await rsvp(b, 'declined')).status).toBe(200);
    expect(await shown(b)).toMatchObject({ going: 1, myRsvp: 'declined' });
    expect((await rsvp(b, 'maybe')).body.error).toBe('Ответ должен быть «going» или «declined»');

    expect((await call(c, 'DELETE', `/servers/${id}/members/${c.user.id}`)).status).toBe(200);
    expect(await shown(a)).toMatchObject({ going: 0 });
  });

  it('checks what a new event says and where it meets', async () => {
    const [a, other] = [await person(), await person()];
    const { id, text } = await community(a);
    const foreign = await community(other);
    const cases: Array<[string, Record<string, unknown>, string]> = [
      ['blank title', { title: '   ' }, 'Название встречи — от 1 до 100 символов'],
      ['long title', { title: 'я'.repeat(101) }, 'Название встречи — от 1 до 100 символов'],
      ['no time', { startAt: 'завтра' }, 'Укажите корректное время начала'],
      ['already over', { startAt: at(-2 * HOUR), durationMin: 60 }, 'Эта встреча уже закончилась бы — выберите другое время'],
      ['years ahead', { startAt: at(400 * 24 * HOUR) }, 'Встречу можно запланировать не больше чем на год вперёд'],
      ['zero minutes', { durationMin: 0 }, 'Длительность — от 5 минут до 24 часов'],
      ['fractional minutes', { durationMin: 30.5 }, 'Длительность — от 5 минут до 24 часов'],
      ['a text channel', { channelId: text }, 'Голосовая комната не найдена в этом сообществе'],
      ["another community's room", { channelId: foreign.voice }, 'Голосовая комната не найдена в этом сообществе'],
    ];
    for (const [name, fields, error] of cases) {
      const res = await call(a, 'POST', `/servers/${id}/events`, { title: 'Т', startAt: at(HOUR), durationMin: 30, channelId: null, ...fields });
      expect([name, res.status, res.body.error]).toEqual([name, 400, error]);
    }
    expect(await eventsOf(a, id)).toEqual([]);
  });

  it('lets the organizer and managers delete, and no other member', async () => {
    const [owner, organizer, member] = [await person(), await person(), await person()];
    const { id } = await community(owner, organizer, member);
    const first = await schedule(organizer, id);
    const second = await schedule(organizer, id);
    const refused = await call(member, 'DELETE', `/events/${first}`);
    expect([refused.status, refused.body.error]).toEqual([403, 'Удалить встречу может только её организатор или администратор сообщества']);
    expect((await call(organizer, 'DELETE', `/events/${first}`)).status).toBe(200);
    expect((await call(owner, 'DELETE', `/events/${second}`)).status).toBe(200);
    expect(await eventsOf(member, id)).toEqual([]);
  });

  it('shows upcoming events across the communities one is in, and none to outsiders or to one removed', async () => {
    const [a, b, stranger] = [await person(), await person(), await person()];
    const first = await community(a, b);
    const second = await community(b);
    const soon = await schedule(a, first.id, { startAt: at(HOUR) });
    const sooner = await schedule(b, second.id, { startAt: at(HOUR / 2) });
    expect((await upcoming(b)).map((e) => [e.id, e.serverId, e.serverName])).toEqual([
      [sooner, second.id, 'Клуб'],
      [soon, first.id, 'Клуб'],
    ]);
    expect((await upcoming(a)).map((e) => e.id)).toEqual([soon]);

    const outsider = [
      await call(stranger, 'GET', `/servers/${first.id}/events`),
      await call(stranger, 'POST', `/servers/${first.id}/events`, { title: 'Т', startAt: at(HOUR), durationMin: 30 }),
      await call(stranger, 'POST', `/events/${soon}/rsvp`, { status: 'going' }),
      await call(stranger, 'DELETE', `/events/${soon}`),
    ];
    expect(outsider.map((r) => r.status)).toEqual([404, 404, 404, 404]);
    expect(await upcoming(stranger)).toEqual([]);

    expect((await call(a, 'POST', `/servers/${first.id}/members/${b.user.id}/kick`, { reason: '' })).status).toBe(200);
    expect((await upcoming(b)).map((e) => e.id)).toEqual([sooner]);
    expect((await call(b, 'GET', `/servers/${first.id}/events`)).status).toBe(404);
  });
});
