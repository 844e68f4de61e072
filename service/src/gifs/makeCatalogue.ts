import { mkdirSync, writeFileSync, renameSync, rmSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { encodeGif, type GifFrame } from './gifEncoder.js';

export interface CatalogueEntry {
  id: string;
  kind: 'gifs' | 'stickers';
  title: string;
  file: string;
  previewFile: string;
  width: number;
  height: number;
}

export const MANIFEST = 'catalogue.json';

const GIF_TITLES = [
  'Привет', 'Ура', 'Спасибо', 'Смех', 'Танец', 'Кот', 'Пёс', 'Сердце', 'Огонь', 'Звезда',
  'Дождь', 'Солнце', 'Волна', 'Прыжок', 'Вращение', 'Пульс', 'Радуга', 'Снег', 'Ракета', 'Мяч',
  'Часы', 'Загрузка', 'Окей', 'Нет', 'Да', 'Вау', 'Грусть', 'Сон', 'Кофе', 'Торт',
];
const STICKER_TITLES = [
  'Кот машет', 'Сердечко', 'Звёздочка', 'Смайлик', 'Огонёк', 'Капля', 'Листик', 'Цветок', 'Луна', 'Облако',
  'Кристалл', 'Пузырь', 'Искра', 'Кольцо', 'Ромб', 'Кубик', 'Планета', 'Снежинка', 'Лапка', 'Корона',
  'Подарок', 'Ключ', 'Колокольчик', 'Молния', 'Шарик', 'Пончик', 'Арбуз', 'Кит', 'Гриб', 'Ёлка',
];

const FULL = 120;
const PREVIEW = 60;
const FRAMES = 8;

function palette(seed: number): Array<[number, number, number]> {
  const out: Array<[number, number, number]> = [[255, 255, 255]];
  for (let i = 1; i < 16; i++) {
    const h = ((seed * 47 + i * 23) % 360) / 360;
    const l = 0.25 + (i / 16) * 0.5;
    const f = (n: number) => {
      const k = (n + h * 12) % 12;
      const a = 0.7 * Math.min(l, 1 - l);
      return Math.round(255 * (l - a * Math.max(-1, Math.min(k - 3, 9 - k, 1))));
    };
    out.push([f(0), f(8), f(4)]);
  }
  return out;
}

/** A moving shape: item `seed` picks the shape and the motion, frame `t` the moment. */
function frame(seed: number, t: number, size: number, background: number): GifFrame {
  const pixels = new Uint8Array(size * size).fill(background);
  const phase = (t / FRAMES) * Math.PI * 2;
  const motion = seed % 4;
  const shape = Math.floor(seed / 4) % 4;
  const r = size * (motion === 2 ? 0.18 + 0.08 * Math.sin(phase) : 0.22);
  const cx = size / 2 + (motion === 0 ? Math.cos(phase) * size * 0.2 : 0) + (motion === 3 ? Math.sin(phase) * size * 0.25 : 0);
  const cy = size / 2 + (motion === 1 ? -Math.abs(Math.sin(phase)) * size * 0.25 + size * 0.1 : 0) + (motion === 0 ? Math.sin(phase) * size * 0.2 : 0);
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const dx = x - cx;
      const dy = y - cy;
      let inside: boolean;
      if (shape === 0) inside = dx * dx + dy * dy <= r * r;
      else if (shape === 1) inside = Math.abs(dx) <= r && Math.abs(dy) <= r;
      else if (shape === 2) inside = Math.abs(dx) + Math.abs(dy) <= r * 1.3;
      else {
        const d = Math.sqrt(dx * dx + dy * dy);
        inside = d <= r && d >= r * 0.55;
      }
      if (inside) pixels[y * size + x] = 1 + ((Math.floor((x + y) / (size / 8)) + t) % 15);
    }
  }
  return { pixels };
}

function animation(seed: number, size: number, transparent: boolean): Buffer {
  const frames = Array.from({ length: FRAMES }, (_, t) => frame(seed, t, size, 0));
  const pal = palette(seed);
  if (!transparent) pal[0] = [245, 245, 250];
  return encodeGif(frames, { width: size, height: size, palette: pal, delay: 10, transparent });
}

/** Writes the GIF and sticker files and the manifest into `dir`, replacing what was there. */
export function makeCatalogue(dir: string): CatalogueEntry[] {
  const staging = `${dir}.tmp-${process.pid}`;
  rmSync(staging, { recursive: true, force: true });
  mkdirSync(join(staging, 'files'), { recursive: true });
  const entries: CatalogueEntry[] = [];
  const add = (kind: CatalogueEntry['kind'], titles: string[], offset: number) => {
    titles.forEach((title, i) => {
      const seed = offset + i;
      const id = `${kind === 'gifs' ? 'g' : 's'}${String(i + 1).padStart(3, '0')}`;
      const sticker = kind === 'stickers';
      writeFileSync(join(staging, 'files', `${id}.gif`), animation(seed, FULL, sticker));
      writeFileSync(join(staging, 'files', `${id}-small.gif`), animation(seed, PREVIEW, sticker));
      entries.push({ id, kind, title, file: `${id}.gif`, previewFile: `${id}-small.gif`, width: FULL, height: FULL });
    });
  };
  add('gifs', GIF_TITLES, 0);
  add('stickers', STICKER_TITLES, 100);
  writeFileSync(join(staging, MANIFEST), JSON.stringify(entries, null, 1));
  rmSync(dir, { recursive: true, force: true });
  renameSync(staging, dir);
  return entries;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const dir = resolve(process.argv[2] ?? 'dist/gif-catalogue');
  const made = makeCatalogue(dir);
  console.log(`gif catalogue: ${made.length} items in ${dir}`);
}
