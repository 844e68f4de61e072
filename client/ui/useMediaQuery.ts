import { useEffect, useState } from 'preact/hooks';

export function useMediaQuery(query: string): boolean {
  const get = () => typeof matchMedia === 'function' && matchMedia(query).matches;
  const [matches, setMatches] = useState(get);
  useEffect(() => {
    const list = matchMedia(query);
    const onChange = () => setMatches(list.matches);
    onChange();
    list.addEventListener('change', onChange);
    return () => list.removeEventListener('change', onChange);
  }, [query]);
  return matches;
}

/** The one width at which the client switches to its phone layout (the stylesheets use the same 768px). */
export const NARROW_QUERY = '(max-width: 768px)';

/** Whether the window is in the phone layout, following resizes. */
export function useNarrow(): boolean {
  return useMediaQuery(NARROW_QUERY);
}
