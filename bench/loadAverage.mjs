// The load average printed beside every benchmark's figures: on a shared machine it says how much they can mean.
import { loadavg } from 'node:os';

/** The 1, 5 and 15 minute load averages. */
export const loadAverage = () => loadavg().map((n) => n.toFixed(2)).join(' ');

/** Prints the load average now, and again when the benchmark's process ends, however it ends. */
export function printLoadBeforeAndAfter() {
  console.log(`load average before: ${loadAverage()}`);
  process.once('exit', () => console.log(`load average after: ${loadAverage()}`));
}
