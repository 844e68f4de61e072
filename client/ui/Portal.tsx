import { Component, render, type ComponentChildren } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';

/** Hands the contexts of the place a portal stands to what it renders elsewhere. */
class CarryContext extends Component<{ context: object; children: ComponentChildren }> {
  override getChildContext() {
    return this.props.context;
  }
  override render() {
    return this.props.children;
  }
}

/**
 * Renders its children into another element of the document (a dialog over everything into the body, a button into
 * a slot of the frame), with the contexts of where it stands. Written here rather than taken from `preact/compat`:
 * loading that layer puts a hook on every element the client creates. Each portal has a box of its own inside the
 * target, so two portals into one element do not replace each other.
 */
export function Portal({ into, children }: { into: Element; children: ComponentChildren }, context: object) {
  const box = useRef<HTMLElement | null>(null);
  useLayoutEffect(() => {
    const el = document.createElement('div');
    el.style.display = 'contents';
    into.appendChild(el);
    box.current = el;
    return () => {
      render(null, el);
      el.remove();
      box.current = null;
    };
  }, [into]);
  useLayoutEffect(() => {
    if (box.current) render(<CarryContext context={context}>{children}</CarryContext>, box.current);
  });
  return null;
}
