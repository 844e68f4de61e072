/** The name a person is shown by: the display name they chose, else their username. */
export function displayNameOf(user: { displayName?: string | null; username?: string } | null | undefined): string {
  if (!user) return '';
  return user.displayName || user.username || '';
}
