/**
 * What the call screens compute from the controller's state before drawing: the tiles, their videos, the
 * gallery's grid, the quality wording, device labels and where a menu opened at the pointer may sit.
 */
import type { Quality } from '../transport/quality';
import type { CallParticipant, CallVideo } from '../voiceController';

export type QualityClass = 'good' | 'bad' | 'neutral';

export function qualityView(q: Quality | null): { label: string; cls: QualityClass } {
  switch (q) {
    case 'excellent':
      return { label: 'Отличное', cls: 'good' };
    case 'good':
      return { label: 'Хорошее', cls: 'good' };
    case 'poor':
      return { label: 'Слабое', cls: 'bad' };
    default:
      return { label: '—', cls: 'neutral' };
  }
}

/** One square of the call stage. */
export interface CallTile {
  /** The participant identity; `me` for the lone local tile, `peer` for the placeholder. */
  key: string;
  name: string;
  avatarUrl: string | null;
  isLocal: boolean;
  micMuted: boolean;
  /** None for the placeholder. */
  username: string | null;
}

export interface TileSelf {
  name: string;
  avatarUrl: string | null;
  username: string;
  muted: boolean;
}

export interface TilePeer {
  name: string;
  avatarUrl: string | null;
}

/**
 * The participants as tiles. Before the media server has listed anybody the user still sees themself, and
 * until someone else is listed the peer stands in as a placeholder.
 */
export function buildTiles(participants: readonly CallParticipant[], self: TileSelf, peer: TilePeer | null): CallTile[] {
  const tiles: CallTile[] =
    participants.length > 0
      ? participants.map((p) => ({ key: p.identity, name: p.name, avatarUrl: p.avatarUrl, isLocal: p.isLocal, micMuted: p.micMuted, username: p.username }))
      : [{ key: 'me', name: self.name, avatarUrl: self.avatarUrl, isLocal: true, micMuted: self.muted, username: self.username }];
  if (peer && !tiles.some((t) => !t.isLocal)) {
    tiles.push({ key: 'peer', name: peer.name, avatarUrl: peer.avatarUrl, isLocal: false, micMuted: false, username: null });
  }
  return tiles;
}

export const callBadge = (tileCount: number): string => (tileCount > 2 ? `Групповой · ${tileCount}` : 'Личный звонок');

export const callBarTitle = (participantCount: number, peerName: string): string =>
  participantCount > 2 ? `Групповой звонок · ${participantCount}` : peerName;

/** The video a tile shows: a screen share before the camera. */
export function tileVideo(tile: CallTile, videos: readonly CallVideo[]): CallVideo | null {
  if (!tile.username) return null;
  const mine = videos.filter((v) => v.identity === tile.username);
  return mine.find((v) => v.source === 'screen') ?? mine.find((v) => v.source === 'camera') ?? null;
}

export function tileLabel(tile: CallTile, video: CallVideo | null): string {
  if (tile.isLocal) return 'Вы';
  return video?.source === 'screen' ? `${tile.name} · экран` : tile.name;
}

export interface Gallery {
  columns: number;
  rows: number;
  columnWidth: number;
  rowHeight: number;
  avatar: number;
}

const GALLERY_AVATAR = [110, 92, 74, 58];

/** The grid for n tiles without a focus tile; the narrow layout draws everything smaller. */
export function galleryLayout(n: number, narrow: boolean): Gallery {
  const count = Math.max(1, n);
  const columns = Math.min(4, Math.max(1, Math.ceil(Math.sqrt(count))));
  const rows = Math.ceil(count / columns);
  const base = count <= 2 ? 320 : count <= 4 ? 260 : count <= 6 ? 210 : count <= 9 ? 170 : 140;
  const columnWidth = Math.round(base * (narrow ? 0.82 : 1));
  return {
    columns,
    rows,
    columnWidth,
    rowHeight: Math.round(columnWidth * 0.68),
    avatar: Math.round(GALLERY_AVATAR[columns - 1] * (narrow ? 0.8 : 1)),
  };
}

export const FOCUS_AVATAR = { wide: 168, narrow: 132, strip: 34 } as const;

/** The largest box of the video's shape that fits inside the tile. */
export function fitInside(boxW: number, boxH: number, videoW: number, videoH: number): { width: number; height: number } {
  if (boxW <= 0 || boxH <= 0) return { width: 0, height: 0 };
  if (videoW <= 0 || videoH <= 0) return { width: boxW, height: boxH };
  const scale = Math.min(boxW / videoW, boxH / videoH);
  return { width: Math.round(videoW * scale), height: Math.round(videoH * scale) };
}

export type DeviceKind = 'mic' | 'speaker' | 'camera';

export interface DeviceOption {
  id: string;
  label: string;
}

const KIND_WORD: Record<DeviceKind, string> = { mic: 'Микрофон', speaker: 'Динамик', camera: 'Камера' };

/** A device's shown name: its own label, or the kind and its place in the list when the platform gives none. */
export const deviceLabel = (device: DeviceOption, index: number, kind: DeviceKind): string => device.label || `${KIND_WORD[kind]} ${index + 1}`;

/** The device shown as chosen: the chosen one when listed, else the first. */
export function chosenDevice(devices: readonly DeviceOption[], chosenId: string): number {
  if (devices.length === 0) return -1;
  const at = devices.findIndex((d) => d.id === chosenId);
  return at >= 0 ? at : 0;
}

export function pickerText(devices: readonly DeviceOption[], chosenId: string, kind: DeviceKind): string {
  const at = chosenDevice(devices, chosenId);
  return at < 0 ? 'По умолчанию' : deviceLabel(devices[at], at, kind);
}

/** Where a menu opened at the pointer goes so that it stays `margin` px inside the window. */
export function clampMenu(
  x: number,
  y: number,
  size: { width: number; height: number },
  win: { width: number; height: number },
  margin = 8,
): { left: number; top: number } {
  const left = Math.max(margin, Math.min(x, win.width - size.width - margin));
  const top = Math.max(margin, Math.min(y, win.height - size.height - margin));
  return { left, top };
}

/** A volume slider's value (0–200 in steps of 5) from a stored factor. */
export const sliderValue = (factor: number | undefined): number => Math.round(((factor ?? 1) * 100) / 5) * 5;
