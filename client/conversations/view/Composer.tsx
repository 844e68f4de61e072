import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { User } from '../../core/api/records';
import { Icon } from '../../ui/icons/Icon';
import { MediaPicker, type PickerTab } from '../picker/MediaPicker';
import type { ConversationAdapter } from './adapter';
import { attachReport, attachRoom, planSubmit, quoteText, type ChatMessage, type PendingAttachment } from './messageRules';
import type { ConversationState } from './useConversation';

export const FIELD_MAX_PX = 140;
export const MULTILINE_PX = 34;

/** File size in the composer: bytes, then KiB, MiB and GiB. */
export function fileSize(n: number): string {
  if (n < 1024) return `${n} Б`;
  if (n < 1024 * 1024) return `${Math.round(n / 1024)} КБ`;
  if (n < 1024 ** 3) return `${(n / 1024 / 1024).toFixed(1)} МБ`;
  return `${(n / 1024 ** 3).toFixed(1)} ГБ`;
}

/** The composer's state and rules: draft, reply and edit targets, pending files and the picker. */
export function useComposer<M extends ChatMessage>(adapter: ConversationAdapter<M>, c: ConversationState<M>) {
  const [draft, setDraft] = useState('');
  const [replyTo, setReplyTo] = useState<M | null>(null);
  const [editing, setEditing] = useState<{ message: M; savedDraft: string; saving: boolean; error: string } | null>(null);
  const [files, setFiles] = useState<PendingAttachment[]>([]);
  const [uploading, setUploading] = useState(false);
  const [attachError, setAttachError] = useState('');
  const [picker, setPicker] = useState<PickerTab | null>(null);
  const field = useRef<HTMLTextAreaElement>(null);
  const filesRef = useRef(files);
  filesRef.current = files;
  const focus = () => setTimeout(() => field.current?.focus(), 0);

  // Local previews go with the screen.
  useEffect(() => () => filesRef.current.forEach((f) => f.preview && URL.revokeObjectURL(f.preview)), []);

  // An update of the reply or edit target follows it; a deletion drops it.
  c.targetListener.current = (m) => forgetOrFollow(m);
  function forgetOrFollow(m: M) {
    setReplyTo((r) => (r && r.id === m.id ? (m.deletedAt ? null : m) : r));
    setEditing((e) => {
      if (!e || e.message.id !== m.id) return e;
      if (m.deletedAt) {
        setDraft(e.savedDraft);
        return null;
      }
      return { ...e, message: m };
    });
  }

  const endEdit = () => {
    setEditing((e) => {
      if (e) setDraft(e.savedDraft);
      return null;
    });
  };

  const startReply = (m: M) => {
    endEdit();
    setReplyTo(m);
    focus();
  };

  const startEdit = (m: M) => {
    if (m.senderId !== adapter.me.id || m.deletedAt || !m.content) return;
    setEditing({ message: m, savedDraft: draft, saving: false, error: '' });
    setReplyTo(null);
    setDraft(m.content);
    setPicker((t) => (t ? 'emoji' : t));
    focus();
  };

  const saveEdit = async () => {
    const e = editing;
    if (!e || e.saving) return;
    const text = draft.trim();
    if (!text || text === e.message.content.trim()) return;
    setEditing({ ...e, saving: true, error: '' });
    const r = await adapter.edit(e.message, text);
    if (r.ok) {
      c.edited(r.value);
      setDraft(e.savedDraft);
      setEditing(null);
    } else {
      setEditing((cur) => (cur && cur.message.id === e.message.id ? { ...cur, saving: false, error: r.message } : cur));
    }
  };

  const releaseFiles = (list: PendingAttachment[]) => list.forEach((f) => f.preview && URL.revokeObjectURL(f.preview));

  const submit = () => {
    if (editing) {
      void saveEdit();
      return;
    }
    const plan = planSubmit(draft, replyTo, files);
    if (plan.length === 0) return;
    // Each goes at once; none waits for another's acknowledgement.
    for (const out of plan) void c.sendOne(out);
    setDraft('');
    setReplyTo(null);
    releaseFiles(files);
    setFiles([]);
    setAttachError('');
    setPicker(null);
  };

  const attach = async (chosen: File[]) => {
    if (uploading || chosen.length === 0) return;
    const room = attachRoom(filesRef.current.length, chosen.length);
    if (room.full) {
      setAttachError(room.full);
      return;
    }
    setUploading(true);
    setAttachError('');
    let failed = 0;
    for (const file of chosen.slice(0, room.take)) {
      try {
        const done = await adapter.uploadAttachment(file);
        setFiles((list) => [...list, done]);
      } catch {
        failed++;
      }
    }
    setUploading(false);
    setAttachError(attachReport(failed, room.leftOut));
  };

  const unattach = (f: PendingAttachment) => {
    if (f.preview) URL.revokeObjectURL(f.preview);
    setFiles((list) => list.filter((x) => x !== f));
    setAttachError('');
  };

  const sendMedia = (url: string) => {
    void c.sendOne({ text: url, replyTo, attachment: null, fileKey: null });
    setReplyTo(null);
  };

  /** A deleted message can be neither answered nor edited any more. */
  const forget = (m: M) => forgetOrFollow(m);

  return {
    draft,
    setDraft,
    replyTo,
    setReplyTo,
    editing,
    files,
    uploading,
    attachError,
    picker,
    setPicker,
    field,
    startReply,
    startEdit,
    endEdit,
    submit,
    attach,
    unattach,
    sendMedia,
    forget,
    notifyTyping: () => adapter.notifyTyping(),
  };
}

export interface ComposerProps<M extends ChatMessage> {
  composer: ReturnType<typeof useComposer<M>>;
  partnerName: string;
  narrow: boolean;
  me: User;
  nameOf: (u: { id?: string; username?: string; displayName?: string | null } | undefined) => string;
  allowAttach: boolean;
  /** Keeps the list at its end while the keyboard or the picker opens on small screens. */
  onHold: () => void;
}

export function Composer<M extends ChatMessage>({ composer: k, partnerName, narrow, me, nameOf, allowAttach, onHold }: ComposerProps<M>) {
  const fileInput = useRef<HTMLInputElement>(null);
  const [multiline, setMultiline] = useState(false);
  const editing = k.editing;
  const hasContent = Boolean(k.draft.trim()) || k.files.length > 0;
  const editUnchanged = editing ? !k.draft.trim() || k.draft.trim() === editing.message.content.trim() : false;
  const disabled = k.uploading || Boolean(editing?.saving) || (editing !== null && editUnchanged);

  // The field grows with its text up to a limit.
  useLayoutEffect(() => {
    const el = k.field.current;
    if (!el) return;
    el.style.height = 'auto';
    const full = el.scrollHeight;
    el.style.height = `${Math.min(full, FIELD_MAX_PX)}px`;
    setMultiline(full > MULTILINE_PX);
  }, [k.draft]);

  const placeholder = editing ? 'Измените сообщение…' : narrow ? 'Сообщение…' : `Сообщение для ${partnerName}`;
  const label = editing ? 'Сохранить изменения' : hasContent ? 'Отправить' : 'Записать голосовое';
  const replyName = k.replyTo ? (k.replyTo.senderId === me.id ? nameOf(me) : nameOf(k.replyTo.sender ?? { id: k.replyTo.senderId })) : '';

  return (
    <div class="composer-area">
      {editing && (
        <div class="composer__banner" data-testid="edit-banner">
          <div>
            <b>Редактирование сообщения</b>
            <span class={editing.error ? 'form-error' : ''}>{editing.error || 'Enter — сохранить, Esc — отменить'}</span>
          </div>
          <button type="button" class="icon-button" aria-label="Отменить редактирование" title="Отменить редактирование" onClick={k.endEdit}>
            <Icon name="close" size={16} />
          </button>
        </div>
      )}
      {!editing && k.replyTo && (
        <div class="composer__banner" data-testid="reply-banner">
          <div>
            <b>Ответ для {replyName}</b>
            <span>{quoteText(k.replyTo)}</span>
          </div>
          <button type="button" class="icon-button" aria-label="Отменить ответ" title="Отменить ответ" onClick={() => k.setReplyTo(null)}>
            <Icon name="close" size={16} />
          </button>
        </div>
      )}
      {k.picker && (
        <div class="composer__picker">
          <MediaPicker
            tab={editing ? 'emoji' : k.picker}
            allowGifs={!editing}
            userId={me.id}
            onTab={k.setPicker}
            onClose={() => k.setPicker(null)}
            onEmoji={(e) => k.setDraft((d: string) => d + e)}
            onMedia={(media) => {
              k.setPicker(null);
              k.sendMedia(media.url);
            }}
          />
        </div>
      )}
      {k.files.length > 0 && (
        <ul class="composer__files" aria-label="Выбранные файлы">
          {k.files.map((f: PendingAttachment) => (
            <li key={f.url} class="composer__file">
              {f.preview ? <img src={f.preview} alt="" /> : <Icon name="link" size={18} />}
              <span class="composer__file-name">{f.name}</span>
              <small>{fileSize(f.size)}</small>
              <button type="button" class="icon-button" aria-label={`Убрать ${f.name}`} title="Убрать" onClick={() => k.unattach(f)}>
                <Icon name="close" size={14} />
              </button>
            </li>
          ))}
        </ul>
      )}
      {k.uploading && <div class="composer__note">Загрузка файлов…</div>}
      {k.attachError && (
        <div class="form-error composer__note" role="alert">
          {k.attachError}
        </div>
      )}
      <form
        class="composer"
        onSubmit={(e) => {
          e.preventDefault();
          if (!disabled && hasContent) k.submit();
        }}
      >
        <button
          type="button"
          class="composer__icon"
          aria-label="Прикрепить файл"
          title="Прикрепить файл"
          disabled={!allowAttach || editing !== null || k.uploading}
          onClick={() => fileInput.current?.click()}
        >
          <Icon name="link" />
        </button>
        <input
          ref={fileInput}
          type="file"
          multiple
          hidden
          data-testid="attach-input"
          onChange={(e) => {
            const input = e.currentTarget;
            const chosen = Array.from(input.files ?? []);
            input.value = '';
            void k.attach(chosen);
          }}
        />
        <textarea
          ref={k.field}
          class={multiline ? 'composer__field composer__field--multiline' : 'composer__field'}
          rows={1}
          placeholder={placeholder}
          aria-label="Сообщение"
          value={k.draft}
          onInput={(e) => {
            const value = e.currentTarget.value;
            k.setDraft(value);
            if (value !== '') k.notifyTyping();
          }}
          onFocus={onHold}
          onPointerDown={onHold}
          onPaste={(e) => {
            if (editing || !allowAttach) return;
            const images = Array.from(e.clipboardData?.items ?? [])
              .filter((i) => i.kind === 'file' && i.type.startsWith('image/'))
              .map((i) => i.getAsFile())
              .filter((f): f is File => f !== null);
            if (images.length > 0) {
              e.preventDefault();
              void k.attach(images);
            }
          }}
          onKeyDown={(e) => {
            if (e.key === 'Escape') {
              if (editing) k.endEdit();
              else k.setReplyTo(null);
              return;
            }
            if (e.key === 'Enter' && !e.shiftKey && !narrow && !e.isComposing) {
              e.preventDefault();
              if (!disabled && hasContent) k.submit();
            }
          }}
        />
        <button
          type="button"
          class="composer__icon"
          data-picker-toggle
          aria-label="Эмодзи, GIF и стикеры"
          title="Эмодзи, GIF и стикеры"
          onClick={() => {
            k.setPicker((t: PickerTab | null) => (t ? null : 'emoji'));
            onHold();
          }}
        >
          😊
        </button>
        <button
          type="submit"
          class="btn btn--primary composer__send"
          disabled={disabled || !hasContent}
          aria-label={label}
          title={hasContent || editing ? label : 'Голосовые сообщения появятся в следующей версии'}
        >
          {editing ? <Icon name="check" /> : label === 'Отправить' ? 'Отправить' : '🎤'}
        </button>
      </form>
    </div>
  );
}
