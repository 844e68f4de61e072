import { useState } from 'preact/hooks';
import { ImageViewer } from '../media/ImageViewer';
import { AttachmentPicture } from './AttachmentPicture';
import type { FetchBytes } from './fileCrypto';
import { AttachmentIcon } from './icons';
import { isInlineMedia } from './kinds';
import { StoredFileLink } from './StoredFileLink';
import { useAttachmentSource } from './useAttachmentSource';
import { VoicePlayer } from './VoicePlayer';
import './attachments.css';

export const DECRYPTING_TEXT = 'Расшифровка…';
export const DECRYPT_FAILED_TEXT = 'Не удалось расшифровать вложение';

export interface AttachmentViewProps {
  /** The stored URL as the message carries it. */
  url: string;
  fileKey?: string | null;
  type?: string | null;
  name?: string | null;
  resolveUrl: (path: string) => string;
  fetchBytes?: FetchBytes;
}

/** The attachment inside a message bubble: a picture, a voice player, or a link to the file. */
export function AttachmentView({ url, fileKey, type, name, resolveUrl, fetchBytes }: AttachmentViewProps) {
  const source = useAttachmentSource(resolveUrl(url), fileKey, type, fetchBytes);
  const [viewing, setViewing] = useState(false);
  const t = (type ?? '').toLowerCase();

  if (source.state === 'decrypting') return <div class="attachment attachment--note" data-testid="attachment">{DECRYPTING_TEXT}</div>;
  if (source.state === 'failed') return <div class="attachment attachment--note attachment--failed" data-testid="attachment">{DECRYPT_FAILED_TEXT}</div>;

  // A decrypted local object is only ever shown for picture and sound types the browser renders safely.
  const showable = source.state === 'picture' || !source.local || isInlineMedia(t);
  if (showable && t.startsWith('image')) {
    const alt = name || 'Изображение';
    // A large picture is drawn before its original is ready: the viewer, asked for meanwhile, opens once it is.
    const original = source.state === 'ready' ? source.src : null;
    return (
      <div class="attachment" data-testid="attachment">
        <button type="button" class="attachment__image-open" onClick={() => setViewing(true)} aria-label={alt}>
          <AttachmentPicture class="attachment__image" src={original} shown={source.shown} alt={alt} />
        </button>
        {viewing && original && <ImageViewer src={original} alt={alt} onClose={() => setViewing(false)} />}
      </div>
    );
  }
  // Only a picture is drawn before its original is ready: no other kind reaches here in that state.
  if (source.state === 'picture') return null;
  if (showable && t.startsWith('audio')) {
    return (
      <div class="attachment" data-testid="attachment">
        <VoicePlayer src={source.src} fetchBytes={fetchBytes} />
      </div>
    );
  }
  const label = name || 'файл';
  return (
    <div class="attachment" data-testid="attachment">
      {source.local ? (
        // Saved under its name; a local object is never opened as a page.
        <a class="attachment__file" href={source.src} download={label}>
          <AttachmentIcon name="link" size={16} />
          <span>{label}</span>
        </a>
      ) : (
        <StoredFileLink class="attachment__file" path={url} href={source.src}>
          <AttachmentIcon name="link" size={16} />
          <span>{label}</span>
        </StoredFileLink>
      )}
    </div>
  );
}
