import type { DirectMessage } from '../core/api/records';
import { parseTime } from '../ui/dates';

const timeOf = (m: DirectMessage) => parseTime(m.createdAt) ?? 0;

/**
 * Merges messages into a history: a message replaces the copy with the same id, or the pending copy with its
 * client id; the result stays in ascending time order.
 */
export function mergeMessages(current: DirectMessage[], incoming: DirectMessage[]): DirectMessage[] {
  const out = [...current];
  for (const m of incoming) {
    const i = out.findIndex((x) => x.id === m.id || (m.clientId && x.clientId === m.clientId && x.id.startsWith('pending:')));
    if (i >= 0) out[i] = { ...m, delivery: m.delivery ?? out[i].delivery };
    else out.push(m);
  }
  return out.sort((a, b) => timeOf(a) - timeOf(b));
}
