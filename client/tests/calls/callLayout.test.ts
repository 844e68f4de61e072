import { describe, expect, it } from 'vitest';
import {
  buildTiles,
  callBadge,
  callBarTitle,
  clampMenu,
  fitInside,
  galleryLayout,
  pickerText,
  qualityView,
  sliderValue,
  tileLabel,
  tileVideo,
  type CallTile,
} from '../../calls/screen/callLayout';
import { callTime } from '../../calls/callTime';
import type { CallParticipant, CallVideo } from '../../calls/voiceController';
import type { TrackView } from '../../calls/transport/trackView';

const person = (identity: string, username: string, isLocal = false): CallParticipant => ({
  identity,
  username,
  name: username,
  avatarUrl: null,
  isLocal,
  micMuted: false,
});
const self = { name: 'Анна', avatarUrl: null, username: 'anna', muted: true };
const peer = { name: 'Борис', avatarUrl: '/a/b.png' };

describe('call layout', () => {
  it('reads the timer as minutes and two-digit seconds', () => {
    expect([7, 65, 754, 4500].map(callTime)).toEqual(['0:07', '1:05', '12:34', '75:00']);
  });

  it.each([
    ['excellent', 'Отличное', 'good'],
    ['good', 'Хорошее', 'good'],
    ['poor', 'Слабое', 'bad'],
    ['lost', '—', 'neutral'],
    ['unknown', '—', 'neutral'],
    [null, '—', 'neutral'],
  ] as const)('presents quality %s as %s (%s)', (q, label, cls) => {
    expect(qualityView(q)).toEqual({ label, cls });
  });

  it.each([
    // n, narrow, columns, rows, column width, row height, avatar
    [1, false, 1, 1, 320, 218, 110],
    [2, false, 2, 1, 320, 218, 92],
    [4, false, 2, 2, 260, 177, 92],
    [5, false, 3, 2, 210, 143, 74],
    [5, true, 3, 2, 172, 117, 59],
    [9, false, 3, 3, 170, 116, 74],
    [10, false, 4, 3, 140, 95, 58],
    [20, true, 4, 5, 115, 78, 46],
  ])('lays out %i tiles (narrow %s) in a gallery', (n, narrow, columns, rows, columnWidth, rowHeight, avatar) => {
    expect(galleryLayout(n, narrow)).toEqual({ columns, rows, columnWidth, rowHeight, avatar });
  });

  it('shows oneself and the peer as placeholders until the media server lists anybody', () => {
    const tiles = buildTiles([], self, peer);
    expect(tiles.map((t) => [t.key, t.name, t.isLocal, t.micMuted, t.username])).toEqual([
      ['me', 'Анна', true, true, 'anna'],
      ['peer', 'Борис', false, false, null],
    ]);
    expect(callBadge(tiles.length)).toBe('Личный звонок');
    // Only oneself listed: the peer still stands in; once someone else is listed, nobody does.
    expect(buildTiles([person('p1', 'anna', true)], self, peer).map((t) => t.key)).toEqual(['p1', 'peer']);
    expect(buildTiles([person('p1', 'anna', true), person('p2', 'boris')], self, peer).map((t) => t.key)).toEqual(['p1', 'p2']);
  });

  it('names groups of three or more by their size', () => {
    expect(callBadge(3)).toBe('Групповой · 3');
    expect(callBarTitle(3, 'Борис')).toBe('Групповой звонок · 3');
    expect(callBarTitle(2, 'Борис')).toBe('Борис');
  });

  it('shows a screen share before the camera and names the tile after it', () => {
    const video = (identity: string, source: 'camera' | 'screen'): CallVideo => ({ id: `${identity}-${source}`, identity, source, isLocal: false, track: {} as TrackView });
    const videos = [video('boris', 'camera'), video('boris', 'screen'), video('vera', 'camera')];
    const boris: CallTile = { key: 'p2', name: 'Борис', avatarUrl: null, isLocal: false, micMuted: false, username: 'boris' };
    const shown = tileVideo(boris, videos);
    expect(shown?.source).toBe('screen');
    expect(tileLabel(boris, shown)).toBe('Борис · экран');
    expect(tileLabel({ ...boris, username: 'vera' }, tileVideo({ ...boris, username: 'vera' }, videos))).toBe('Борис');
    expect(tileVideo({ ...boris, username: null }, videos)).toBeNull();
    expect(tileLabel({ ...boris, isLocal: true }, shown)).toBe('Вы');
  });

  it('fits a video inside its tile at its own shape', () => {
    expect(fitInside(320, 218, 1280, 720)).toEqual({ width: 320, height: 180 });
    expect(fitInside(320, 218, 480, 640)).toEqual({ width: 164, height: 218 });
    // Before the first frame the size is unknown: the video takes the tile.
    expect(fitInside(320, 218, 0, 0)).toEqual({ width: 320, height: 218 });
  });

  it('labels devices by their own label, else by kind and place, and falls back to the first or the default', () => {
    const devices = [
      { id: 'a', label: 'USB Mic' },
      { id: 'b', label: '' },
    ];
    expect(pickerText(devices, 'b', 'mic')).toBe('Микрофон 2');
    expect(pickerText(devices, 'gone', 'mic')).toBe('USB Mic');
    expect(pickerText([{ id: 'x', label: '' }], '', 'camera')).toBe('Камера 1');
    expect(pickerText([], 'a', 'speaker')).toBe('По умолчанию');
  });

  it('keeps a menu opened at the pointer 8 px inside the window', () => {
    const size = { width: 240, height: 120 };
    const win = { width: 1000, height: 700 };
    expect(clampMenu(100, 100, size, win)).toEqual({ left: 100, top: 100 });
    expect(clampMenu(990, 690, size, win)).toEqual({ left: 752, top: 572 });
    expect(clampMenu(-5, 2, size, win)).toEqual({ left: 8, top: 8 });
  });

  it('shows a stored volume factor on the 5 % slider, 100 when unset', () => {
    expect([undefined, 0, 0.5, 1.23, 2].map(sliderValue)).toEqual([100, 0, 50, 125, 200]);
  });
});
