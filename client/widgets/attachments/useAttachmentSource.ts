import { useEffect, useState } from 'preact/hooks';
import { forgetAudio } from './audioDecoder';
import { afterNextPaint } from '../../core/platform/idle';
import { bubblePicture } from './bubblePicture';
import { fetchBytes as browserFetch, decryptToBuffer, makeLocal, releaseLocal, type FetchBytes } from './fileCrypto';
import { isInlineMedia } from './kinds';

export type AttachmentSource =
  | { state: 'decrypting' }
  | { state: 'failed' }
  /** A large picture decoded small for showing inline, its original not yet ready for the viewer. */
  | { state: 'picture'; shown: ImageBitmap }
  /** `shown`, when there is one, is a large picture decoded small for showing inline; `src` is the original. */
  | { state: 'ready'; src: string; local: boolean; shown?: ImageBitmap };

/**
 * The URL to show an attachment from. A plain one is the resolved service URL; an encrypted one is fetched,
 * decrypted and kept as a local object for as long as the caller is on screen, then released. A decrypted
 * file that is not an image, audio or video is typed as opaque bytes, so that even opened on its own it can
 * only be saved, never shown as a page of the app's origin.
 */
export function useAttachmentSource(
  resolvedUrl: string,
  fileKey: string | null | undefined,
  type: string | null | undefined,
  fetchBytes: FetchBytes = browserFetch,
): AttachmentSource {
  const [source, setSource] = useState<AttachmentSource>(
    fileKey ? { state: 'decrypting' } : { state: 'ready', src: resolvedUrl, local: false },
  );
  useEffect(() => {
    if (!fileKey) {
      setSource({ state: 'ready', src: resolvedUrl, local: false });
      return;
    }
    let live = true;
    let made: string | null = null;
    let shown: ImageBitmap | null = null;
    setSource({ state: 'decrypting' });
    const localType = isInlineMedia(type) ? (type ?? '').toLowerCase() : 'application/octet-stream';
    fetchBytes(resolvedUrl)
      .then((sealed) => decryptToBuffer(sealed, fileKey))
      .then(
        async (plain) => {
          // Read from the plain bytes, not from a local object: reading a large object back is slow.
          const picture = await bubblePicture(plain, localType);
          if (!live) {
            picture?.close();
            return;
          }
          shown = picture;
          const original = () => {
            if (!live) return;
            made = makeLocal(new Blob([plain], { type: localType }));
            setSource(shown ? { state: 'ready', src: made, local: true, shown } : { state: 'ready', src: made, local: true });
          };
          if (!shown) return original();
          // The original's object costs a copy of several megabytes, here and in the browser: the picture is drawn first.
          setSource({ state: 'picture', shown });
          afterNextPaint(original, 100);
        },
        () => live && setSource({ state: 'failed' }),
      );
    return () => {
      live = false;
      if (made) {
        releaseLocal(made);
        forgetAudio(made);
      }
      shown?.close();
    };
  }, [resolvedUrl, fileKey, type]);
  return source;
}
