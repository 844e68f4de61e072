// CPU time spent by processes, read from /proc (Linux): on a shared machine the work a step costs varies far less
// than the wall time it takes, so benchmarks print it beside their times.
import { existsSync, readFileSync, readdirSync } from 'node:fs';

const TICK_MS = 10;

function stat(pid) {
  try {
    // Fields after the command name: state is the first, utime the 12th, stime the 13th, the parent the 2nd.
    const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return { parent: fields[1], ms: (Number(fields[11]) + Number(fields[12])) * TICK_MS };
  } catch {
    return null;
  }
}

/** The CPU milliseconds of `pid`, or null where /proc is not there. */
export function cpuOf(pid) {
  return existsSync('/proc') ? (stat(String(pid))?.ms ?? null) : null;
}

/** The CPU milliseconds of every descendant of this process except the ones in `leaveOut` (and theirs). */
export function cpuOfChildren(leaveOut = []) {
  if (!existsSync('/proc')) return null;
  const all = new Map();
  for (const name of readdirSync('/proc')) if (/^\d+$/.test(name)) all.set(name, stat(name));
  const excluded = new Set(leaveOut.map(String));
  const inside = new Set([String(process.pid)]);
  let ms = 0;
  for (let grew = true; grew; ) {
    grew = false;
    for (const [pid, s] of all) {
      if (!s || inside.has(pid) || excluded.has(pid) || !inside.has(s.parent)) continue;
      inside.add(pid);
      ms += s.ms;
      grew = true;
    }
  }
  return ms;
}
