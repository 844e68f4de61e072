import { useRef } from 'preact/hooks';
import { AttachmentIcon } from './icons';
import { fileSizeText } from '../../ui/fileSize';
import type { PendingUpload, UploadQueue } from './uploadQueue';
import './attachments.css';

/** The paperclip: a file choice (several at once unless `single`) handed to `onFiles`. */
export function AttachButton({ disabled, single = false, onFiles }: { disabled?: boolean; single?: boolean; onFiles: (files: File[]) => void }) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <>
      <button
        type="button"
        class="composer__attach"
        aria-label="Прикрепить файл"
        title="Прикрепить файл"
        disabled={disabled}
        onClick={() => input.current?.click()}
      >
        <AttachmentIcon name="clip" size={20} />
      </button>
      <input
        ref={input}
        type="file"
        multiple={!single}
        hidden
        data-testid="attach-input"
        onChange={(e) => {
          const files = Array.from(e.currentTarget.files ?? []);
          e.currentTarget.value = '';
          if (files.length > 0) onFiles(files);
        }}
      />
    </>
  );
}

/** A chosen file's picture: its local preview, or the file mark. */
function FileThumb({ item }: { item: PendingUpload }) {
  return item.preview ? (
    <img class="upload-tray__thumb" src={item.preview} alt="" />
  ) : (
    <span class="upload-tray__icon">
      <AttachmentIcon name="link" size={18} />
    </span>
  );
}

const FileName = ({ item }: { item: PendingUpload }) => (
  <div class="upload-tray__name" title={item.name}>
    {item.name}
  </div>
);

/** The chosen files above the composer: each with its progress, a retry when it failed, and a remove button. */
export function UploadTray({ queue }: { queue: UploadQueue }) {
  const items = queue.items.value;
  const error = queue.error.value;
  if (items.length === 0 && !error) return null;
  return (
    <div class="upload-tray" aria-label="Выбранные файлы" data-testid="upload-tray">
      {items.map((item) => {
        const percent = Math.round(item.progress * 100);
        return (
          <div class="upload-tray__item" key={item.id} data-testid="upload-item" data-state={item.state}>
            <FileThumb item={item} />
            <div class="upload-tray__body">
              <FileName item={item} />
              <div class="upload-tray__meta">
                {fileSizeText(item.size)}
                {item.state === 'failed' && <span class="upload-tray__error"> · {item.error}</span>}
              </div>
              {(item.state === 'uploading' || item.state === 'waiting') && (
                <div
                  class="upload-tray__bar"
                  role="progressbar"
                  aria-label={`Загрузка ${item.name}`}
                  aria-valuemin={0}
                  aria-valuemax={100}
                  aria-valuenow={percent}
                >
                  <span style={{ width: `${percent}%` }} />
                  <b>{percent} %</b>
                </div>
              )}
            </div>
            {item.state === 'failed' && item.canRetry && (
              <button type="button" class="upload-tray__button" aria-label={`Повторить загрузку ${item.name}`} title="Повторить" onClick={() => void queue.retry(item.id)}>
                <AttachmentIcon name="retry" size={16} />
              </button>
            )}
            <button type="button" class="upload-tray__button" aria-label={`Убрать ${item.name}`} title="Убрать" onClick={() => queue.remove(item.id)}>
              ×
            </button>
          </div>
        );
      })}
      {queue.busy.value && <div class="upload-tray__note">Загрузка файлов…</div>}
      {error && <div class="form-error upload-tray__note" data-testid="attach-error">{error}</div>}
    </div>
  );
}

export const SINGLE_UPLOAD_FAILED = 'Не удалось загрузить файл';

/**
 * The one attachment of a post: "Загрузка…" while it goes up; then the file with a thumbnail for a picture, its name,
 * its size and "Убрать"; or why the upload failed. A post carries one file, so there is no tray, count or limit.
 */
export function SingleAttachmentLine({ queue }: { queue: UploadQueue }) {
  const item = queue.items.value[0];
  if (!item) return null;
  if (item.state === 'waiting' || item.state === 'uploading') {
    return (
      <div class="upload-tray upload-tray__note" data-testid="attachment-line">
        Загрузка…
      </div>
    );
  }
  if (item.state === 'failed') {
    return (
      <div class="form-error upload-tray__note" data-testid="attachment-line" role="alert">
        {item.error || SINGLE_UPLOAD_FAILED}
      </div>
    );
  }
  return (
    <div class="upload-tray" data-testid="attachment-line">
      <div class="upload-tray__item">
        <FileThumb item={item} />
        <div class="upload-tray__body">
          <FileName item={item} />
          <div class="upload-tray__meta">{fileSizeText(item.size)}</div>
        </div>
        <button type="button" class="btn btn--ghost btn--small" onClick={() => queue.remove(item.id)}>
          Убрать
        </button>
      </div>
    </div>
  );
}

/** The picture files among pasted clipboard items; text and other kinds are left to the field. */
export function pastedImages(data: DataTransfer | null): File[] {
  if (!data) return [];
  return Array.from(data.items)
    .filter((item) => item.kind === 'file' && item.type.startsWith('image/'))
    .flatMap((item) => {
      const f = item.getAsFile();
      return f ? [f] : [];
    });
}
