/**
 * The colour drawn behind a name's initial. The hash runs over UTF-16 code units with 64-bit exact sums and a
 * 32-bit shift, so every edition derives the same hue from the same name.
 */
export function avatarHue(name: string): number {
  let h = 0;
  for (let i = 0; i < name.length; i++) {
    const c = name.charCodeAt(i);
    const s = (h | 0) << 5; // h wrapped to a signed 32-bit integer, shifted within 32 bits
    h = c + s - h;
  }
  return Math.abs(h) % 360;
}

export function avatarColor(name: string): string {
  return `hsl(${avatarHue(name)}, 60%, 50%)`;
}
