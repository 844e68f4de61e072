/** A small animated GIF89a writer: one global palette, full frames, optional transparent colour 0. */
export interface GifFrame {
  /** One palette index per pixel, row by row. */
  pixels: Uint8Array;
}

export interface GifOptions {
  width: number;
  height: number;
  /** RGB triples; padded to 16 colours. */
  palette: Array<[number, number, number]>;
  /** Frame delay in hundredths of a second. */
  delay: number;
  transparent: boolean;
}

const MIN_CODE_SIZE = 4; // 16 colours

function lzw(indices: Uint8Array): Buffer {
  const clear = 1 << MIN_CODE_SIZE;
  const end = clear + 1;
  const out: number[] = [];
  let bits = 0;
  let bitCount = 0;
  let size = MIN_CODE_SIZE + 1;
  let next = end + 1;
  let table = new Map<number, number>();
  const emit = (code: number) => {
    bits |= code << bitCount;
    bitCount += size;
    while (bitCount >= 8) {
      out.push(bits & 0xff);
      bits >>>= 8;
      bitCount -= 8;
    }
  };
  emit(clear);
  let prefix = indices[0]!;
  for (let i = 1; i < indices.length; i++) {
    const k = indices[i]!;
    const key = (prefix << 8) | k;
    const known = table.get(key);
    if (known !== undefined) {
      prefix = known;
      continue;
    }
    emit(prefix);
    if (next === 4096) {
      emit(clear);
      table = new Map();
      next = end + 1;
      size = MIN_CODE_SIZE + 1;
    } else {
      if (next >= 1 << size) size++;
      table.set(key, next++);
    }
    prefix = k;
  }
  emit(prefix);
  emit(end);
  if (bitCount > 0) out.push(bits & 0xff);
  return Buffer.from(out);
}

function subBlocks(data: Buffer): Buffer {
  const parts: Buffer[] = [];
  for (let i = 0; i < data.length; i += 255) {
    const chunk = data.subarray(i, i + 255);
    parts.push(Buffer.from([chunk.length]), chunk);
  }
  parts.push(Buffer.from([0]));
  return Buffer.concat(parts);
}

const u16 = (n: number) => [n & 0xff, (n >> 8) & 0xff];

export function encodeGif(frames: GifFrame[], o: GifOptions): Buffer {
  const palette = [...o.palette];
  while (palette.length < 16) palette.push([0, 0, 0]);
  const parts: Buffer[] = [
    Buffer.from('GIF89a', 'ascii'),
    Buffer.from([...u16(o.width), ...u16(o.height), 0xf3, 0, 0]), // global table of 16 colours
    Buffer.from(palette.slice(0, 16).flat()),
    // Loop for ever.
    Buffer.from([0x21, 0xff, 0x0b, ...Buffer.from('NETSCAPE2.0', 'ascii'), 0x03, 0x01, 0, 0, 0]),
  ];
  for (const f of frames) {
    // Disposal 2 (restore to background) so transparent frames do not smear.
    const packed = (2 << 2) | (o.transparent ? 1 : 0);
    parts.push(Buffer.from([0x21, 0xf9, 0x04, packed, ...u16(o.delay), 0, 0]));
    parts.push(Buffer.from([0x2c, 0, 0, 0, 0, ...u16(o.width), ...u16(o.height), 0]));
    parts.push(Buffer.from([MIN_CODE_SIZE]), subBlocks(lzw(f.pixels)));
  }
  parts.push(Buffer.from([0x3b]));
  return Buffer.concat(parts);
}
