import { h, type Component, type FunctionComponent } from 'preact';

function sameProps(a: object, b: object): boolean {
  const ka = Object.keys(a) as Array<keyof typeof a>;
  if (ka.length !== Object.keys(b).length) return false;
  for (const k of ka) if (a[k] !== b[k]) return false;
  return true;
}

function propsChanged(this: Component, next: object): boolean {
  return !sameProps(this.props, next);
}

/**
 * A component that renders again only when a prop changed (compared one by one, by identity). Written here rather
 * than taken from `preact/compat`: loading that layer puts a hook on every element the client creates. The wrapped
 * component stays a component of its own, so its state and the signals it reads still redraw it.
 */
export function memo<P extends object>(render: FunctionComponent<P>): FunctionComponent<P> {
  function Memo(this: Component<P>, props: P) {
    this.shouldComponentUpdate = propsChanged;
    return h(render, props);
  }
  Memo.displayName = `Memo(${render.displayName ?? render.name})`;
  return Memo;
}
