// @vitest-environment jsdom
import { Blob as NodeBlob, File as NodeFile } from 'node:buffer';
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AttachmentView } from '../../widgets/attachments';
import { encryptFile } from '../../widgets/attachments/fileCrypto';

// The frame after which the original's object is made comes when a test says so.
const paints = vi.hoisted(() => [] as Array<() => void>);
vi.mock('../../core/platform/idle', async (actual) => ({
  ...(await actual<typeof import('../../core/platform/idle')>()),
  afterNextPaint: (then: () => void) => void paints.push(then),
}));

/** The first bytes of a baseline JPEG of the given size, padded: enough for its header to be read. */
function jpegOf(width: number, height: number): Uint8Array<ArrayBuffer> {
  const head = [0xff, 0xd8, 0xff, 0xc0, 0, 11, 8, height >> 8, height & 255, width >> 8, width & 255, 3, 0, 0, 0, 0xff, 0xda];
  const bytes = new Uint8Array(4096);
  bytes.set(head);
  return bytes;
}

let host: HTMLElement;
const objects = new Map<string, Blob>();
const drawn: unknown[] = [];
const bitmap = { width: 338, height: 238, close: vi.fn() };

beforeEach(() => {
  objects.clear();
  paints.length = 0;
  drawn.length = 0;
  bitmap.close.mockClear();
  // jsdom's files cannot be read back; Node's can.
  vi.stubGlobal('Blob', NodeBlob);
  vi.stubGlobal('File', NodeFile);
  let n = 0;
  // jsdom has no local objects: these keep what each address was made for.
  Object.assign(URL, {
    createObjectURL: (blob: Blob) => {
      const url = `blob:test/${++n}`;
      objects.set(url, blob);
      return url;
    },
    revokeObjectURL: (url: string) => void objects.delete(url),
  });
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(
    () => ({ drawImage: (image: unknown) => drawn.push(image) }) as unknown as CanvasRenderingContext2D,
  );
  vi.stubGlobal(
    'ImageDecoder',
    class {
      async decode() {
        return { image: { displayWidth: 338, displayHeight: 238, close() {} } };
      }
      close() {}
    },
  );
  vi.stubGlobal('createImageBitmap', async () => bitmap);
});
afterEach(() => {
  if (host) {
    render(null, host);
    host.remove();
  }
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

async function show(bytes: Uint8Array<ArrayBuffer>, type: string, name: string) {
  const sealed = await encryptFile(new File([bytes], name, { type }));
  const stored = await sealed.file.arrayBuffer();
  host = document.createElement('div');
  document.body.append(host);
  await act(() =>
    render(<AttachmentView url="/uploads/x" fileKey={sealed.key} type={type} name={name} resolveUrl={(p) => p} fetchBytes={async () => stored.slice(0)} />, host),
  );
}

/** The element once it is there: the decrypt and the decode finish on their own time. */
const found = <E extends Element>(root: ParentNode, selector: string) =>
  vi.waitFor(() => {
    const element = root.querySelector<E>(selector);
    if (!element) throw new Error(`no ${selector} yet`);
    return element;
  });

const bytesAt = async (url: string | null | undefined) => new Uint8Array(await objects.get(url ?? '')!.arrayBuffer());

describe('a decrypted picture in a bubble', () => {
  it('draws a large JPEG decoded small at once; the viewer, asked for before the original is ready, opens it', async () => {
    const jpeg = jpegOf(2700, 1900);
    await show(jpeg, 'image/jpeg', 'фото.jpg');
    const canvas = await found<HTMLCanvasElement>(host, 'canvas.attachment__image');
    expect([canvas.width, canvas.height, canvas.getAttribute('role'), canvas.getAttribute('aria-label')]).toEqual([338, 238, 'img', 'фото.jpg']);
    expect(drawn).toEqual([bitmap]);
    expect(objects.size).toBe(0);
    await act(() => host.querySelector<HTMLButtonElement>('.attachment__image-open')!.click());
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(paints).toHaveLength(1);
    await act(() => paints[0]!());
    const viewer = await found<HTMLImageElement>(document, '[role="dialog"] img');
    expect(await bytesAt(viewer.getAttribute('src'))).toEqual(jpeg);
    // The bubble keeps its canvas and does not draw it again.
    expect(host.querySelector('canvas.attachment__image')).toBe(canvas);
    expect(drawn).toEqual([bitmap]);
    render(null, host);
    expect(bitmap.close).toHaveBeenCalled();
    expect(objects.size).toBe(0);
  });

  it.each([
    ['a PNG', jpegOf(2700, 1900), 'image/png'],
    ['a JPEG that fits the bubble', jpegOf(500, 300), 'image/jpeg'],
  ])('shows %s from its original', async (_, bytes, type) => {
    await show(bytes, type, 'картинка');
    const img = await found<HTMLImageElement>(host, 'img.attachment__image');
    expect(await bytesAt(img.getAttribute('src'))).toEqual(bytes);
    expect(host.querySelector('canvas')).toBeNull();
  });
});
