import deskArt from './art/desk.svg';
import libraryArt from './art/library.svg';
import musicArt from './art/music.svg';
import sofaArt from './art/sofa.svg';

export interface Zone {
  key: string;
  label: string;
  art: string;
  /** The picture's own size, before the floor's scale. */
  picture: { width: number; height: number };
  /** The zone's box on the floor in px (before the floor's scale) and where it is anchored, in % of the floor. */
  box: { width: number; height: number; top?: number; bottom?: number; left?: number; right?: number };
  /** A soft light over the picture. */
  light: boolean;
}

export const ZONES: readonly Zone[] = [
  { key: 'desk', label: 'Рабочий стол', art: deskArt, picture: { width: 132, height: 107 }, box: { width: 160, height: 130, top: 10, left: 6 }, light: false },
  { key: 'centre', label: 'Общий центр', art: sofaArt, picture: { width: 210, height: 144 }, box: { width: 250, height: 178, top: 5, left: 37 }, light: false },
  { key: 'music', label: 'Музыка', art: musicArt, picture: { width: 126, height: 98 }, box: { width: 150, height: 128, top: 13, right: 8 }, light: true },
  { key: 'library', label: 'Библиотека', art: libraryArt, picture: { width: 210, height: 170 }, box: { width: 250, height: 205, bottom: 0, left: 2 }, light: true },
];
