import { describe, expect, it } from 'vitest';
import type { CommunityEvent } from '../../core/api/records';
import { durationLabel, localTimeToIso, roomOf, splitEvents, withAnswer } from '../../communities/events/eventRules';
import { eventTime } from '../../ui/dates';

const event = (over: Partial<CommunityEvent> = {}): CommunityEvent => ({
  id: 'e1',
  title: 'Планёрка',
  startAt: '2026-03-05T09:05:00.000Z',
  durationMin: 30,
  going: 3,
  ...over,
});

describe('event cards', () => {
  it.each([
    [15, '15 мин'],
    [45, '45 мин'],
    [60, '1 ч'],
    [90, '1.5 ч'],
    [120, '2 ч'],
    [100, '1.7 ч'],
    [720, '12 ч'],
  ])('words %i minutes as %s', (minutes, label) => {
    expect(durationLabel(minutes)).toBe(label);
  });

  it('words a start tomorrow at 09:05 with the padded hour', () => {
    const now = new Date(2026, 2, 4, 22, 0);
    expect(eventTime(new Date(2026, 2, 5, 9, 5), now)).toBe('Завтра, 09:05');
  });

  it.each([
    ['going from nothing', undefined, 'going', 4],
    ['going twice', 'going', 'going', 3],
    ['declined after going', 'going', 'declined', 2],
    ['declined after declined', 'declined', 'declined', 3],
    ['going after declined', 'declined', 'going', 4],
  ] as const)('changes the count at once for %s', (_name, before, answer, going) => {
    expect(withAnswer(event({ myRsvp: before }), answer)).toMatchObject({ myRsvp: answer, going });
  });

  it('never shows fewer than nobody going', () => {
    expect(withAnswer(event({ myRsvp: 'going', going: 0 }), 'declined').going).toBe(0);
    expect(withAnswer(event({ going: undefined }), 'going').going).toBe(1);
  });

  it('keeps the service order within live and upcoming', () => {
    const list = [event({ id: 'a' }), event({ id: 'b', live: true }), event({ id: 'c' }), event({ id: 'd', live: true })];
    const { live, upcoming } = splitEvents(list);
    expect([live.map((e) => e.id), upcoming.map((e) => e.id)]).toEqual([
      ['b', 'd'],
      ['a', 'c'],
    ]);
  });

  it('finds the room only while it is a voice room of the community', () => {
    const channels = [
      { id: 'v', name: 'Общий голосовой', type: 'voice' as const },
      { id: 't', name: 'общий', type: 'text' as const },
    ];
    expect(roomOf(event({ channelId: 'v' }), channels)?.name).toBe('Общий голосовой');
    expect([roomOf(event({ channelId: 'gone' }), channels), roomOf(event({ channelId: 't' }), channels), roomOf(event(), channels)]).toEqual([
      null,
      null,
      null,
    ]);
  });

  it('turns the local time of the field into the same instant in UTC', () => {
    const iso = localTimeToIso('2026-03-05T09:05')!;
    expect(new Date(iso).getTime()).toBe(new Date(2026, 2, 5, 9, 5).getTime());
    expect(iso.endsWith('Z')).toBe(true);
    expect(new Date(localTimeToIso('2026-03-05T09:05:30')!).getTime()).toBe(new Date(2026, 2, 5, 9, 5, 30).getTime());
    expect([localTimeToIso(''), localTimeToIso('завтра')]).toEqual([null, null]);
  });
});
