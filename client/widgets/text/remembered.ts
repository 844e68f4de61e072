/**
 * `make` remembered per key, for the values a history asks for again and again. Bounded, as any text can bring new
 * keys: past `limit` keys, everything is forgotten at once and built again as asked for.
 */
export function remembered<V>(limit: number, make: (key: string) => V): (key: string) => V {
  const known = new Map<string, V>();
  return (key) => {
    let value = known.get(key);
    if (value === undefined) {
      if (known.size >= limit) known.clear();
      value = make(key);
      known.set(key, value);
    }
    return value;
  };
}
