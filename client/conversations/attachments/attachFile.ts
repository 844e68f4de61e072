import { bytesToBase64 } from '../../core/keys/base64';
import type { UploadDescriptor } from '../../core/transport/transport';
import type { PendingAttachment } from '../view/messageRules';

export interface AttachDeps {
  upload: (file: File) => Promise<UploadDescriptor>;
  /** Whether this conversation seals its files (direct conversations with end-to-end encryption). */
  encrypted: () => Promise<boolean>;
}

/** A new AES-256-GCM key per file; the stored bytes are the 12-byte vector followed by the ciphertext and tag. */
export async function encryptFile(file: File): Promise<{ file: File; fileKey: string }> {
  const key = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, true, ['encrypt']);
  const iv = crypto.getRandomValues(new Uint8Array(12));
  const sealed = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, key, await file.arrayBuffer()));
  const bytes = new Uint8Array(iv.length + sealed.length);
  bytes.set(iv);
  bytes.set(sealed, iv.length);
  const raw = new Uint8Array(await crypto.subtle.exportKey('raw', key));
  return { file: new File([bytes], file.name, { type: file.type }), fileKey: bytesToBase64(raw) };
}

/**
 * One chosen file on its way into the composer: sealed when the conversation is encrypted, uploaded under its
 * name and type, with a local preview for images.
 */
export async function attachFile(file: File, deps: AttachDeps): Promise<PendingAttachment> {
  const sealed = (await deps.encrypted()) ? await encryptFile(file) : null;
  const uploaded = await deps.upload(sealed ? sealed.file : file);
  return {
    url: uploaded.url,
    name: uploaded.name || file.name,
    type: uploaded.type || file.type,
    size: typeof uploaded.size === 'number' ? uploaded.size : file.size,
    fileKey: sealed?.fileKey ?? null,
    preview: file.type.startsWith('image/') ? URL.createObjectURL(file) : null,
  };
}
