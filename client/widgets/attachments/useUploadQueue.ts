import { useEffect, useMemo } from 'preact/hooks';
import { UploadQueue } from './uploadQueue';
import { xhrUploader } from '../../core/transport/upload';

/** A composer's upload queue against the service, released (with its previews) when the composer goes. */
export function useUploadQueue(resolveUrl: (path: string) => string, token: string): UploadQueue {
  const queue = useMemo(() => new UploadQueue({ upload: xhrUploader(resolveUrl('/upload'), token) }), [token]);
  useEffect(() => () => queue.dispose(), [queue]);
  return queue;
}
