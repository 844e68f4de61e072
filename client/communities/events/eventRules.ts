import type { Channel, CommunityEvent } from '../../core/api/records';

export type Answer = 'going' | 'declined';

/** Lengths offered for a new event, in minutes. */
export const DURATIONS: ReadonlyArray<{ value: number; label: string }> = [
  { value: 15, label: '15 минут' },
  { value: 30, label: '30 минут' },
  { value: 45, label: '45 минут' },
  { value: 60, label: '1 час' },
  { value: 90, label: '1,5 часа' },
  { value: 120, label: '2 часа' },
  { value: 180, label: '3 часа' },
  { value: 240, label: '4 часа' },
  { value: 360, label: '6 часов' },
  { value: 480, label: '8 часов' },
  { value: 720, label: '12 часов' },
];
export const DEFAULT_DURATION = 30;

/** A card's length: minutes under an hour, else hours, whole or with one decimal after a full stop. */
export function durationLabel(minutes: number): string {
  if (minutes < 60) return `${minutes} мин`;
  const hours = minutes / 60;
  return `${Number.isInteger(hours) ? String(hours) : hours.toFixed(1)} ч`;
}

/**
 * The card after the viewer answers, before the service has it: going counts the viewer once however often
 * they say so, and never drops below nothing.
 */
export function withAnswer(event: CommunityEvent, answer: Answer): CommunityEvent {
  const before = event.myRsvp;
  let going = event.going ?? 0;
  if (answer === 'going' && before !== 'going') going += 1;
  if (answer === 'declined' && before === 'going') going -= 1;
  return { ...event, myRsvp: answer, going: Math.max(0, going) };
}

/** Under way and the rest, each in the service's order. */
export function splitEvents(events: readonly CommunityEvent[]): { live: CommunityEvent[]; upcoming: CommunityEvent[] } {
  return { live: events.filter((e) => e.live === true), upcoming: events.filter((e) => e.live !== true) };
}

/** The event's voice room among the community's channels; null when it has none or the room is gone. */
export function roomOf(event: CommunityEvent, channels: readonly Channel[]): Channel | null {
  if (!event.channelId) return null;
  return channels.find((c) => c.id === event.channelId && c.type === 'voice') ?? null;
}

/** A local date and time as a `datetime-local` field gives it ("2026-03-05T09:05") to an ISO-8601 UTC timestamp. */
export function localTimeToIso(local: string): string | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?$/.exec(local);
  if (!m) return null;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), Number(m[4]), Number(m[5]), Number(m[6] ?? 0));
  return Number.isNaN(d.getTime()) ? null : d.toISOString();
}
