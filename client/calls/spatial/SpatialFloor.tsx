import { useEffect, useRef, useState } from 'preact/hooks';
import type { User } from '../../core/api/records';
import { useShell } from '../../core/appContext';
import { Avatar } from '../../ui/Avatar';
import type { VoiceController } from '../voiceController';
import { BANDS, bandOf, distance, FAR_LIMIT, floorHeight, floorScale, nearest, NEAR_LIMIT, pointerToFloor, stepZoom, ZOOM_MAX, ZOOM_MIN, type Position } from './spatialMath';
import type { SpatialPeer } from './spatialRoom';
import { ZONES } from './zones';

/** Narrower stages leave out the minimap and the zoom buttons. */
const COMPACT_STAGE = 620;
const MINIMAP_PEERS = 8;
/** A press on oneself that moves further than this is a drag, not a click. */
const DRAG_SLOP_PX = 4;
/** How far one arrow key moves oneself on the plan. */
const KEY_STEP = 0.02;
const ARROWS: Record<string, [number, number]> = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };

export type UserMenuHandler = (username: string, x: number, y: number) => void;

export interface FloorProps {
  v: VoiceController;
  zoom: number;
  onZoom(zoom: number): void;
  showRadii: boolean;
  onUserMenu?: UserMenuHandler;
}

const pct = (f: number) => `${(f * 100).toFixed(3)}%`;
const asUser = (p: SpatialPeer): User => ({ id: p.userId, username: p.username, displayName: p.name, avatarUrl: p.avatarUrl });

function useWindowSize(): { width: number; height: number } {
  const [size, setSize] = useState({ width: window.innerWidth, height: window.innerHeight });
  useEffect(() => {
    const on = () => setSize({ width: window.innerWidth, height: window.innerHeight });
    window.addEventListener('resize', on);
    return () => window.removeEventListener('resize', on);
  }, []);
  return size;
}

function useWidth(el: { current: HTMLElement | null }): number {
  const [width, setWidth] = useState(760);
  useEffect(() => {
    const node = el.current;
    if (!node) return;
    setWidth(node.clientWidth);
    if (typeof ResizeObserver !== 'function') return;
    const observer = new ResizeObserver(() => setWidth(node.clientWidth));
    observer.observe(node);
    return () => observer.disconnect();
  }, [el]);
  return width;
}

/** The floor plan: zones, hearing radii, the others by distance, oneself, reactions; moved on by click and drag. */
export function SpatialFloor({ v, zoom, onZoom, showRadii, onUserMenu }: FloorProps) {
  const { store, resolveUrl, openUserProfile } = useShell();
  const room = v.spatial;
  const stage = useRef<HTMLDivElement>(null);
  const floor = useRef<HTMLDivElement>(null);
  const stageWidth = useWidth(stage);
  const win = useWindowSize();
  const [full, setFull] = useState(false);
  const press = useRef<{ id: number; x: number; y: number; onSelf: boolean; dragging: boolean } | null>(null);
  const dragged = useRef(false);

  useEffect(() => {
    const on = () => setFull(document.fullscreenElement === stage.current);
    document.addEventListener('fullscreenchange', on);
    return () => document.removeEventListener('fullscreenchange', on);
  }, []);

  const me = room.myPos.value;
  const peers = [...room.peers.value.values()];
  const byDistance = nearest(me, peers);
  const scale = floorScale(stageWidth);
  const compact = stageWidth <= COMPACT_STAGE;
  const self = store.user;
  const selfName = store.nameOf(self);

  const moveTo = (e: PointerEvent) => {
    const box = floor.current!.getBoundingClientRect();
    if (box.width <= 0 || box.height <= 0) return;
    const p = pointerToFloor((e.clientX - box.left) / box.width, (e.clientY - box.top) / box.height, zoom);
    room.moveMe(p.x, p.y);
  };
  const onPointerDown = (e: PointerEvent) => {
    if (e.button !== 0) return;
    const target = e.target as Element;
    if (target.closest('[data-floor-keep]')) return;
    const onSelf = !!target.closest('[data-floor-self]');
    press.current = { id: e.pointerId, x: e.clientX, y: e.clientY, onSelf, dragging: !onSelf };
    dragged.current = false;
    if (!onSelf) {
      floor.current!.setPointerCapture?.(e.pointerId);
      moveTo(e);
    }
  };
  const onPointerMove = (e: PointerEvent) => {
    const p = press.current;
    if (!p || p.id !== e.pointerId) return;
    if (!p.dragging) {
      if (Math.hypot(e.clientX - p.x, e.clientY - p.y) < DRAG_SLOP_PX) return;
      p.dragging = true;
      dragged.current = true;
      floor.current!.setPointerCapture?.(e.pointerId);
    }
    moveTo(e);
  };
  const onPointerUp = (e: PointerEvent) => {
    if (press.current?.id === e.pointerId) press.current = null;
  };

  const toggleFull = () => {
    if (document.fullscreenElement) void document.exitFullscreen().catch(() => undefined);
    else void stage.current?.requestFullscreen?.().catch(() => undefined);
  };

  const speaking = v.speaking.value;
  const mutedForMe = v.mutedUsers.value;
  const avatarSize = (n: number) => Math.round(n * scale.avatar);
  const positionOf = (userId: string): Position | null => (userId === self.id ? me : (room.peers.value.get(userId) ?? null));

  return (
    <div
      class={full ? 'spatial-stage spatial-stage--full' : 'spatial-stage'}
      ref={stage}
      role="region"
      aria-label="Пространственная аудио-комната"
      data-testid="spatial-stage"
    >
      <div
        class="spatial-floor"
        ref={floor}
        data-testid="spatial-floor"
        style={{ height: full ? '100%' : `${Math.round(floorHeight(win.width, win.height))}px` }}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={onPointerUp}
      >
        <div class="spatial-floor__plan" style={{ transform: `scale(${zoom})` }}>
          {ZONES.map((z) => (
            <div
              key={z.key}
              class={`spatial-zone spatial-zone--${z.key}`}
              style={{
                width: `${Math.round(z.box.width * scale.floor)}px`,
                height: `${Math.round(z.box.height * scale.floor)}px`,
                top: z.box.top !== undefined ? `${z.box.top}%` : undefined,
                bottom: z.box.bottom !== undefined ? `${z.box.bottom}%` : undefined,
                left: z.box.left !== undefined ? `${z.box.left}%` : undefined,
                right: z.box.right !== undefined ? `${z.box.right}%` : undefined,
              }}
            >
              <span class="spatial-zone__label">{z.label}</span>
              <span class="spatial-zone__art">
                <img src={z.art} alt="" width={Math.round(z.picture.width * scale.floor)} height={Math.round(z.picture.height * scale.floor)} draggable={false} />
                {z.light && <span class="spatial-zone__light" />}
              </span>
            </div>
          ))}
          {showRadii && (
            <>
              <span class="spatial-radius spatial-radius--far" aria-hidden="true" style={{ left: pct(me.x), top: pct(me.y), width: pct(FAR_LIMIT * 2), height: pct(FAR_LIMIT * 2) }} />
              <span class="spatial-radius spatial-radius--near" aria-hidden="true" style={{ left: pct(me.x), top: pct(me.y), width: pct(NEAR_LIMIT * 2), height: pct(NEAR_LIMIT * 2) }} />
            </>
          )}
          {[...byDistance].reverse().map((p) => {
            const band = BANDS[bandOf(distance(me, p))];
            const size = avatarSize(46);
            return (
              <div
                key={p.userId}
                class={speaking.has(p.username) ? 'spatial-person spatial-person--speaking' : 'spatial-person'}
                style={{ left: pct(p.x), top: pct(p.y), opacity: band.opacity }}
                data-floor-keep=""
                data-testid="spatial-peer"
                data-user={p.userId}
                data-username={p.username}
              >
                <button
                  type="button"
                  class="spatial-person__face"
                  title={`${p.name} · ${band.short}`}
                  onClick={() => openUserProfile(asUser(p))}
                  onContextMenu={(e) => {
                    e.preventDefault();
                    onUserMenu?.(p.username, e.clientX, e.clientY);
                  }}
                >
                  <Avatar name={p.name} src={p.avatarUrl ? resolveUrl(p.avatarUrl) : null} size={size} />
                  <span class="spatial-person__labels">
                    <span class="spatial-person__name">{p.name}</span>
                    <span class="spatial-person__band">{band.short}</span>
                  </span>
                </button>
                {mutedForMe.has(p.username) && (
                  <span class="spatial-person__mark" role="img" aria-label="Заглушён для вас">
                    🔇
                  </span>
                )}
                <button
                  type="button"
                  class="spatial-person__audio"
                  aria-label="Громкость и звук"
                  title="Громкость и звук"
                  onClick={(e) => {
                    const box = (e.currentTarget as HTMLElement).getBoundingClientRect();
                    onUserMenu?.(p.username, Math.round(box.left), Math.round(box.bottom));
                  }}
                >
                  ⋯
                </button>
              </div>
            );
          })}
          <div class="spatial-person spatial-person--self" style={{ left: pct(me.x), top: pct(me.y) }} data-floor-self="" data-testid="spatial-self">
            <button
              type="button"
              class="spatial-person__face"
              title="Вы"
              aria-keyshortcuts="ArrowLeft ArrowRight ArrowUp ArrowDown"
              onKeyDown={(e) => {
                const arrow = ARROWS[e.key];
                if (!arrow) return;
                e.preventDefault();
                room.moveMe(me.x + arrow[0] * KEY_STEP, me.y + arrow[1] * KEY_STEP);
              }}
              onClick={() => {
                if (dragged.current) {
                  dragged.current = false;
                  return;
                }
                openUserProfile(self);
              }}
            >
              <Avatar name={selfName} src={self.avatarUrl ? resolveUrl(self.avatarUrl) : null} size={avatarSize(52)} />
              <span class="spatial-person__labels">
                <span class="spatial-person__name">Вы</span>
              </span>
            </button>
            {v.muted.value && (
              <span class="spatial-person__mark" role="img" aria-label="Микрофон выключен">
                🔇
              </span>
            )}
          </div>
          {room.reactions.value.map((r) => {
            const at = positionOf(r.userId);
            if (!at) return null;
            return (
              <span key={r.id} class="spatial-reaction" style={{ left: pct(at.x), top: pct(at.y) }} data-testid="spatial-reaction" data-user={r.userId} aria-hidden="true">
                {r.emoji}
              </span>
            );
          })}
        </div>
        <p class="spatial-floor__hint"> Нажмите или перетащите себя</p>
        {!compact && (
          <div class="spatial-zoom" data-floor-keep="">
            <button type="button" class="spatial-zoom__btn" title="Приблизить" aria-label="Приблизить" disabled={zoom >= ZOOM_MAX} onClick={() => onZoom(stepZoom(zoom, 1))}>
              +
            </button>
            <button type="button" class="spatial-zoom__btn" title="Отдалить" aria-label="Отдалить" disabled={zoom <= ZOOM_MIN} onClick={() => onZoom(stepZoom(zoom, -1))}>
              −
            </button>
            <button type="button" class="spatial-zoom__btn" title={full ? 'Свернуть' : 'Во весь экран'} aria-label={full ? 'Свернуть' : 'Во весь экран'} onClick={toggleFull}>
              {full ? '⤡' : '⤢'}
            </button>
          </div>
        )}
        {!compact && (
          <div class="spatial-minimap" data-floor-keep="" aria-hidden="true" data-testid="spatial-minimap">
            {nearest(me, peers, MINIMAP_PEERS).map((p) => (
              <span key={p.userId} class="spatial-minimap__dot" style={{ left: pct(p.x), top: pct(p.y) }} />
            ))}
            <span class="spatial-minimap__dot spatial-minimap__dot--self" style={{ left: pct(me.x), top: pct(me.y) }} />
          </div>
        )}
      </div>
    </div>
  );
}
