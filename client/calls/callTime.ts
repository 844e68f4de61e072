/** Call time as shown: whole minutes, then seconds as two digits (0:07, 12:34, 75:00). */
export function callTime(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}
