import { computed, signal } from '@preact/signals';
import type { UploadDescriptor } from '../../core/transport/transport';
import { encryptFile } from './fileCrypto';
import { prepareImage } from './prepareImage';
import type { Uploader } from '../../core/transport/upload';

export const MAX_PENDING = 10;

export type UploadState = 'waiting' | 'uploading' | 'done' | 'failed';

export interface PendingUpload {
  id: string;
  name: string;
  type: string;
  size: number;
  state: UploadState;
  /** Share of the file sent so far, 0…1. */
  progress: number;
  error: string;
  descriptor: UploadDescriptor | null;
  fileKey: string | null;
  /** A local picture of an image, released when the entry goes. */
  preview: string | null;
  /** The bytes to send are kept, so a failure can be tried again. */
  canRetry: boolean;
}

/** What a message needs from a finished upload. */
export interface ReadyAttachment {
  attachment: UploadDescriptor;
  fileKey: string | null;
}

export interface UploadQueueDeps {
  upload: Uploader;
  prepare?: (file: File) => Promise<File>;
  encrypt?: typeof encryptFile;
  makePreview?: (file: File) => string | null;
  releasePreview?: (url: string) => void;
}

const defaultPreview = (file: File) =>
  file.type.startsWith('image/') && typeof URL.createObjectURL === 'function' ? URL.createObjectURL(file) : null;
const defaultRelease = (url: string) => URL.revokeObjectURL(url);

let nextId = 0;

/**
 * The files chosen for the next messages: each is prepared, encrypted when asked, and uploaded one after
 * another with its progress. The bytes that went up are kept, so a failed upload is tried again without the
 * user choosing the file again, and with the same key.
 */
export class UploadQueue {
  readonly items = signal<PendingUpload[]>([]);
  readonly error = signal('');
  readonly busy = computed(() => this.items.value.some((i) => i.state === 'waiting' || i.state === 'uploading'));
  private readonly files = new Map<string, File>();
  private running: Promise<void> = Promise.resolve();
  private readonly deps: Required<UploadQueueDeps>;

  constructor(deps: UploadQueueDeps) {
    this.deps = {
      prepare: (f) => prepareImage(f),
      encrypt: encryptFile,
      makePreview: defaultPreview,
      releasePreview: defaultRelease,
      ...deps,
    };
  }

  /** Takes the first files that fit in the room left; `encrypt` when the conversation is end-to-end encrypted. */
  add(chosen: File[], encrypt: boolean): Promise<void> {
    if (chosen.length === 0) return this.running;
    const room = MAX_PENDING - this.items.value.length;
    if (room <= 0) {
      this.error.value = `Можно отправить не больше ${MAX_PENDING} файлов за раз`;
      return this.running;
    }
    const taken = chosen.slice(0, room);
    const leftOut = chosen.length - taken.length;
    const added: PendingUpload[] = taken.map((f) => ({
      id: `upload-${++nextId}`,
      name: f.name || 'file',
      type: f.type,
      size: f.size,
      state: 'waiting',
      progress: 0,
      error: '',
      descriptor: null,
      fileKey: null,
      preview: this.deps.makePreview(f),
      canRetry: false,
    }));
    this.items.value = [...this.items.value, ...added];
    this.error.value = leftOut > 0 ? `Лимит — ${MAX_PENDING} файлов` : '';
    const run = async () => {
      for (let i = 0; i < added.length; i++) {
        const id = added[i]!.id;
        if (!this.has(id)) continue;
        let file = await this.deps.prepare(taken[i]!);
        let fileKey: string | null = null;
        if (encrypt) {
          try {
            const sealed = await this.deps.encrypt(file);
            file = sealed.file;
            fileKey = sealed.key;
          } catch {
            this.patch(id, { state: 'failed', error: 'Не удалось зашифровать файл' });
            continue;
          }
        }
        if (!this.has(id)) continue;
        this.files.set(id, file);
        this.patch(id, { fileKey, size: file.size, canRetry: true });
        await this.send(id);
      }
      this.summarise(leftOut);
    };
    this.running = this.running.then(run, run);
    return this.running;
  }

  /** Uploads a failed entry again from the bytes kept for it. */
  retry(id: string): Promise<void> {
    const entry = this.items.value.find((i) => i.id === id);
    if (!entry || entry.state !== 'failed' || !this.files.has(id)) return this.running;
    this.patch(id, { state: 'waiting', progress: 0, error: '' });
    const run = async () => {
      await this.send(id);
      this.summarise(0);
    };
    this.running = this.running.then(run, run);
    return this.running;
  }

  remove(id: string): void {
    const entry = this.items.value.find((i) => i.id === id);
    if (!entry) return;
    if (entry.preview) this.deps.releasePreview(entry.preview);
    this.files.delete(id);
    this.items.value = this.items.value.filter((i) => i.id !== id);
    this.error.value = '';
  }

  /** The finished uploads in the order chosen. */
  ready(): ReadyAttachment[] {
    return this.items.value.flatMap((i) => (i.state === 'done' && i.descriptor ? [{ attachment: i.descriptor, fileKey: i.fileKey }] : []));
  }

  /** Drops the entries that were sent (all finished ones); failed ones stay for another try. */
  takeReady(): ReadyAttachment[] {
    const out = this.ready();
    for (const i of this.items.value) if (i.state === 'done') this.remove(i.id);
    return out;
  }

  /**
   * One file that goes out on its own at once (a voice message), outside the tray: encrypted when asked, then
   * uploaded the same way. Rejects when either step fails.
   */
  async uploadOne(file: File, encrypt: boolean): Promise<ReadyAttachment> {
    let body = file;
    let fileKey: string | null = null;
    if (encrypt) {
      const sealed = await this.deps.encrypt(file);
      body = sealed.file;
      fileKey = sealed.key;
    }
    const attachment = await this.deps.upload(body, () => undefined);
    return { attachment, fileKey };
  }

  dispose(): void {
    for (const i of [...this.items.value]) this.remove(i.id);
  }

  private has(id: string): boolean {
    return this.items.value.some((i) => i.id === id);
  }

  private patch(id: string, change: Partial<PendingUpload>): void {
    this.items.value = this.items.value.map((i) => (i.id === id ? { ...i, ...change } : i));
  }

  private async send(id: string): Promise<void> {
    const file = this.files.get(id);
    if (!file || !this.has(id)) return;
    this.patch(id, { state: 'uploading', progress: 0 });
    try {
      const descriptor = await this.deps.upload(file, (fraction) => {
        if (this.has(id)) this.patch(id, { progress: fraction });
      });
      if (this.has(id)) this.patch(id, { state: 'done', progress: 1, descriptor });
    } catch (e) {
      const message = e instanceof Error && e.message ? e.message : 'Не удалось загрузить файл на сервер';
      if (this.has(id)) this.patch(id, { state: 'failed', error: message });
    }
  }

  private summarise(leftOut: number): void {
    const failed = this.items.value.filter((i) => i.state === 'failed').length;
    const parts: string[] = [];
    if (failed > 0) parts.push(`Не удалось загрузить: ${failed}`);
    if (leftOut > 0) parts.push(`Лимит — ${MAX_PENDING} файлов`);
    this.error.value = parts.join('. ');
  }
}
