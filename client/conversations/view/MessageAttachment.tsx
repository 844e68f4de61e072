import { useContext, useEffect, useState } from 'preact/hooks';
import { base64ToBytes } from '../../core/keys/base64';
import { ShellContext } from '../../core/shell/context';
import { Icon } from '../../ui/icons/Icon';

export interface MessageAttachmentProps {
  url: string | null;
  name: string | null;
  type: string | null;
  fileKey: string | null;
}

/** Fetches encrypted bytes and opens them with the file key; the vector is the first 12 bytes. */
async function decryptAttachment(url: string, fileKey: string, type: string): Promise<string> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(String(response.status));
  const bytes = new Uint8Array(await response.arrayBuffer());
  const key = await crypto.subtle.importKey('raw', base64ToBytes(fileKey), 'AES-GCM', false, ['decrypt']);
  const plain = await crypto.subtle.decrypt({ name: 'AES-GCM', iv: bytes.slice(0, 12) }, key, bytes.slice(12));
  return URL.createObjectURL(new Blob([plain], { type }));
}

/** The attachment of a bubble: an image, a player for audio, else a link to the file. */
export function MessageAttachment({ url, name, type, fileKey }: MessageAttachmentProps) {
  const shell = useContext(ShellContext);
  const resolved = url ? (shell?.resolveUrl(url) ?? url) : null;
  const [source, setSource] = useState<string | null>(fileKey ? null : resolved);
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    if (!fileKey || !resolved) return;
    let objectUrl: string | null = null;
    let live = true;
    decryptAttachment(resolved, fileKey, type ?? 'application/octet-stream').then(
      (made) => {
        objectUrl = made;
        if (live) setSource(made);
        else URL.revokeObjectURL(made);
      },
      () => live && setFailed(true),
    );
    return () => {
      live = false;
      if (objectUrl) URL.revokeObjectURL(objectUrl);
    };
  }, [resolved, fileKey, type]);

  if (failed) return <div class="attachment attachment--failed">Не удалось расшифровать вложение</div>;
  if (!source) return <div class="attachment attachment--busy">{fileKey ? 'Расшифровка…' : (name ?? 'файл')}</div>;
  const kind = (type ?? '').toLowerCase();
  if (kind.startsWith('image')) {
    return <img class="attachment attachment--image" src={source} alt={name || 'Изображение'} loading="lazy" />;
  }
  if (kind.startsWith('audio')) return <audio class="attachment attachment--audio" src={source} controls preload="metadata" />;
  return (
    <a class="attachment attachment--file" href={source} target="_blank" rel="noopener noreferrer" download={fileKey ? (name ?? undefined) : undefined}>
      <Icon name="link" size={16} />
      {name || 'файл'}
    </a>
  );
}
