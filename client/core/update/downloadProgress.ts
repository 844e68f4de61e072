/** Download progress as shown to the user: whole percent (0–100) and the bytes behind it. */
export interface DownloadProgress {
  percent: number;
  downloaded: number;
  total: number;
}

export const NO_PROGRESS: DownloadProgress = { percent: 0, downloaded: 0, total: 0 };

function byteCount(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0;
}

/**
 * Folds one message of the host's download channel into the progress. Without a known total (no
 * Content-Length) the percentage stays 0 until "Finished" makes it 100. Unknown messages change nothing.
 */
export function applyDownloadEvent(progress: DownloadProgress, message: unknown): DownloadProgress {
  if (typeof message !== 'object' || message === null) return progress;
  const { event, data } = message as { event?: unknown; data?: unknown };
  const fields = typeof data === 'object' && data !== null ? (data as Record<string, unknown>) : {};
  let { downloaded, total } = progress;
  switch (event) {
    case 'Started':
      downloaded = 0;
      total = byteCount(fields.contentLength);
      break;
    case 'Progress':
      downloaded += byteCount(fields.chunkLength);
      break;
    case 'Finished':
      if (total !== 0) downloaded = total;
      return { percent: 100, downloaded, total };
    default:
      return progress;
  }
  const percent = total > 0 ? Math.min(100, Math.round((downloaded / total) * 100)) : 0;
  return { percent, downloaded, total };
}
