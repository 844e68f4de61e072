import type { RefObject } from 'preact';
import { useEffect } from 'preact/hooks';

/** Closes a menu when the mouse is pressed outside the element that holds it. */
export function useOutsideClose(ref: RefObject<HTMLElement>, open: boolean, close: () => void): void {
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) close();
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open, close, ref]);
}
