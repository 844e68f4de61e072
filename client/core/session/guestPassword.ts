/** A throw-away guest password: 24 random bytes in Base64 with `+`, `/` and `=` removed (at most 32 letters and digits). */
export function makeGuestPassword(random: (bytes: Uint8Array) => Uint8Array = (b) => crypto.getRandomValues(b)): string {
  const bytes = random(new Uint8Array(24));
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary).replace(/[+/=]/g, '');
}
