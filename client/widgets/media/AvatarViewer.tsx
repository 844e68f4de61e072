import { useRef, useState } from 'preact/hooks';
import { Avatar, type AvatarProps } from '../../ui/Avatar';
import { ViewerDialog } from './ViewerDialog';
import {
  RESTING,
  cursorFor,
  doubleTapView,
  isDoubleTap,
  isTap,
  panBy,
  pinch,
  wheelTarget,
  zoomAround,
  type Point,
  type Size,
  type Tap,
  type ZoomView,
} from './zoomPan';

interface Press {
  start: Point;
  last: Point;
}

/** A full-screen look at an avatar picture, with wheel, drag, pinch and double-tap zoom. */
export function AvatarViewer({ src, name, onClose }: { src: string; name: string; onClose: () => void }) {
  const img = useRef<HTMLImageElement>(null);
  const [view, setView] = useState<ZoomView>(RESTING);
  const [animate, setAnimate] = useState(false);
  const [dragging, setDragging] = useState(false);
  const pointers = useRef(new Map<number, Press>());
  const lastTap = useRef<Tap | null>(null);
  const current = useRef(view);
  current.current = view;

  /** The picture's box as laid out (its transform taken out) and that box's centre on screen. */
  const geometry = (): { layout: Size; centre: Point } | null => {
    const el = img.current;
    if (!el) return null;
    const r = el.getBoundingClientRect();
    const v = current.current;
    const layout = { width: el.offsetWidth, height: el.offsetHeight };
    return { layout, centre: { x: r.left + r.width / 2 - v.x, y: r.top + r.height / 2 - v.y } };
  };

  const apply = (next: ZoomView, animated = false) => {
    setAnimate(animated);
    current.current = next;
    setView(next);
  };

  const onWheel = (e: WheelEvent) => {
    e.preventDefault();
    const g = geometry();
    if (!g) return;
    const v = current.current;
    apply(zoomAround(v, wheelTarget(v.scale, e.deltaY), { x: e.clientX, y: e.clientY }, g.centre, g.layout));
  };

  const onDown = (e: PointerEvent) => {
    (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
    const p = { x: e.clientX, y: e.clientY };
    pointers.current.set(e.pointerId, { start: p, last: p });
    setDragging(pointers.current.size === 1 && current.current.scale > 1);
  };

  const onMove = (e: PointerEvent) => {
    const press = pointers.current.get(e.pointerId);
    const g = geometry();
    if (!press || !g) return;
    const now = { x: e.clientX, y: e.clientY };
    const v = current.current;
    if (pointers.current.size === 2) {
      const other = [...pointers.current.entries()].find(([id]) => id !== e.pointerId)![1].last;
      apply(pinch(v, press.last, now, other, g.centre, g.layout));
    } else if (pointers.current.size === 1 && v.scale > 1) {
      apply(panBy(v, now.x - press.last.x, now.y - press.last.y, g.layout));
    }
    press.last = now;
  };

  const onUp = (e: PointerEvent) => {
    const press = pointers.current.get(e.pointerId);
    pointers.current.delete(e.pointerId);
    setDragging(false);
    if (!press) return;
    const up = { x: e.clientX, y: e.clientY };
    if (!isTap(press.start, up, pointers.current.size)) return;
    const tap = { ...up, at: e.timeStamp };
    if (isDoubleTap(lastTap.current, tap)) {
      lastTap.current = null;
      const g = geometry();
      if (g) apply(doubleTapView(current.current, up, g.centre, g.layout), true);
    } else {
      lastTap.current = tap;
    }
  };

  return (
    <ViewerDialog title={`Аватар ${name}`} onClose={onClose} backdropCloses={() => pointers.current.size === 0}>
      <img
        ref={img}
        class={animate ? 'viewer__avatar viewer__avatar--animated' : 'viewer__avatar'}
        src={src}
        alt={name}
        draggable={false}
        data-scale={view.scale.toFixed(3)}
        style={{ transform: `translate(${view.x}px, ${view.y}px) scale(${view.scale})`, cursor: cursorFor(view, dragging) }}
        onWheel={onWheel}
        onPointerDown={onDown}
        onPointerMove={onMove}
        onPointerUp={onUp}
        onPointerCancel={onUp}
      />
    </ViewerDialog>
  );
}

/** An avatar that opens its picture in the avatar viewer; without a picture it is the plain avatar. */
export function OpenableAvatar(props: AvatarProps) {
  const [open, setOpen] = useState(false);
  if (!props.src) return <Avatar {...props} />;
  return (
    <>
      <button
        type="button"
        class="avatar-open"
        aria-label="Посмотреть аватар крупным планом"
        title="Открыть аватар"
        onClick={() => setOpen(true)}
      >
        <Avatar {...props} />
      </button>
      {open && <AvatarViewer src={props.src} name={props.name} onClose={() => setOpen(false)} />}
    </>
  );
}
