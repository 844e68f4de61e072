import type { UploadDescriptor } from './transport';

export const UPLOAD_TIMEOUT_MS = 20000;
export const UPLOAD_TEXT = {
  timeout: 'Сервер слишком долго принимает файл',
  network: 'Не удалось загрузить файл на сервер',
} as const;

/** The one upload routine, for attachments and pictures alike. Sends one file and reports the share sent so far (0…1); resolves with the descriptor or rejects with a Russian text. */
export type Uploader = (file: File, onProgress: (fraction: number) => void, signal?: AbortSignal) => Promise<UploadDescriptor>;

function refusalText(status: number, body: string): string {
  try {
    const parsed: unknown = JSON.parse(body);
    const error = parsed && typeof parsed === 'object' ? (parsed as { error?: unknown }).error : undefined;
    if (typeof error === 'string' && error !== '') return error;
  } catch {
    /* not JSON: the status speaks */
  }
  return `Ошибка ${status}`;
}

/**
 * The multipart upload with progress, which fetch cannot report. The 20 s limit counts silence: it starts
 * again whenever more of the file has gone out, so a large file on a slow line is not cut off while it moves.
 */
export function xhrUploader(uploadUrl: string, token: string | null | undefined, silenceMs = UPLOAD_TIMEOUT_MS): Uploader {
  return (file, onProgress, signal) =>
    new Promise<UploadDescriptor>((resolve, reject) => {
      const xhr = new XMLHttpRequest();
      let timer: ReturnType<typeof setTimeout> | undefined;
      let timedOut = false;
      const arm = () => {
        clearTimeout(timer);
        timer = setTimeout(() => {
          timedOut = true;
          xhr.abort();
        }, silenceMs);
      };
      const finish = () => {
        clearTimeout(timer);
        signal?.removeEventListener('abort', onAbort);
      };
      const onAbort = () => xhr.abort();
      xhr.open('POST', uploadUrl);
      if (token) xhr.setRequestHeader('Authorization', `Bearer ${token}`);
      xhr.upload.onprogress = (e) => {
        arm();
        if (e.lengthComputable && e.total > 0) onProgress(Math.min(1, e.loaded / e.total));
      };
      xhr.onload = () => {
        finish();
        if (xhr.status < 200 || xhr.status > 299) {
          reject(new Error(refusalText(xhr.status, xhr.responseText)));
          return;
        }
        try {
          const body = JSON.parse(xhr.responseText) as UploadDescriptor;
          onProgress(1);
          resolve(body);
        } catch {
          reject(new Error(`Ошибка ${xhr.status}`));
        }
      };
      xhr.onerror = () => {
        finish();
        reject(new Error(UPLOAD_TEXT.network));
      };
      xhr.onabort = () => {
        finish();
        reject(new Error(timedOut ? UPLOAD_TEXT.timeout : UPLOAD_TEXT.network));
      };
      signal?.addEventListener('abort', onAbort);
      const form = new FormData();
      form.append('file', file, file.name || 'file');
      arm();
      xhr.send(form);
    });
}
