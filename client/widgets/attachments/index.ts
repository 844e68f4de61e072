/** Files in conversations: preparation, encryption, uploads with progress, and how they are shown. */
export { AttachmentView, DECRYPTING_TEXT, DECRYPT_FAILED_TEXT } from './AttachmentView';
export type { AttachmentViewProps } from './AttachmentView';
export { AttachButton, SingleAttachmentLine, SINGLE_UPLOAD_FAILED, UploadTray, pastedImages } from './UploadTray';
export { UploadQueue, MAX_PENDING } from './uploadQueue';
export type { PendingUpload, ReadyAttachment, UploadState } from './uploadQueue';
export { useUploadQueue } from './useUploadQueue';
export { xhrUploader } from '../../core/transport/upload';
export type { Uploader } from '../../core/transport/upload';
export { VoicePlayer } from './VoicePlayer';
export { encryptFile, decryptBytes, openEncrypted } from './fileCrypto';
export { prepareImage } from './prepareImage';
export { attachmentKind, isInlineMedia } from './kinds';
export type { AttachmentKind } from './kinds';
