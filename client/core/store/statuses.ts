/**
 * The list with the statuses of the people named in `status` laid over it; entries whose status is unchanged
 * stay the same objects, and the list itself stays the same when nothing changed.
 */
export function withStatuses<T extends { id: string; statusText?: string | null } | undefined>(
  list: readonly T[],
  status: ReadonlyMap<string, string | null>,
): T[] {
  let changed = false;
  const next = list.map((u) => {
    if (!u || !status.has(u.id) || (u.statusText ?? null) === status.get(u.id)) return u;
    changed = true;
    return { ...u, statusText: status.get(u.id) };
  });
  return changed ? next : (list as T[]);
}
