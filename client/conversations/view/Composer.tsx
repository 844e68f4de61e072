import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { User } from '../../core/api/records';
import { Icon } from '../../ui/icons/Icon';
import { AttachButton, UploadTray, pastedImages, type UploadQueue } from '../../widgets/attachments';
import { MediaPicker, type PickerTab } from '../../widgets/picker/MediaPicker';
import { useVoiceMessage } from '../voice/useVoiceMessage';
import { VoiceRecordingBar } from '../voice/VoiceRecordingBar';
import { VOICE_TEXTS } from '../voice/voiceRecording';
import type { ConversationAdapter } from './adapter';
import { planSubmit, quoteText, type ChatMessage } from './messageRules';
import type { ConversationState } from './useConversation';

export const FIELD_MAX_PX = 140;
export const MULTILINE_PX = 34;

/** Voice messages where the conversation offers them; `encrypted` tells whether its files are encrypted now. */
export interface ComposerVoice {
  encrypted: () => boolean;
}

/** The composer's state and rules: draft, reply and edit targets, pending files, the picker and voice messages. */
export function useComposer<M extends ChatMessage>(
  adapter: ConversationAdapter<M>,
  c: ConversationState<M>,
  uploads: UploadQueue | null,
  voiceOptions: ComposerVoice | null = null,
) {
  const [draft, setDraft] = useState('');
  const [replyTo, setReplyTo] = useState<M | null>(null);
  const [editing, setEditing] = useState<{ message: M; savedDraft: string; saving: boolean; error: string } | null>(null);
  const [picker, setPicker] = useState<PickerTab | null>(null);
  const field = useRef<HTMLTextAreaElement>(null);
  const focus = () => setTimeout(() => field.current?.focus(), 0);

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
    // Not while a voice message is recorded or on its way: the recording bar holds the composer.
    if (voice.recording || voice.sending) return;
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

  const submit = () => {
    if (editing) {
      void saveEdit();
      return;
    }
    if (uploads?.busy.value) return;
    const ready = uploads?.ready() ?? [];
    const plan = planSubmit(draft, replyTo, ready);
    if (plan.length === 0) return;
    // The finished files leave the tray (their previews go with them); the attach error line belongs to the
    // attempt before and goes with every send, text-only ones too.
    if (ready.length > 0) uploads?.takeReady();
    if (uploads) uploads.error.value = '';
    // Each goes at once; none waits for another's acknowledgement.
    for (const out of plan) void c.sendOne(out);
    setDraft('');
    setReplyTo(null);
    setPicker(null);
  };

  const sendMedia = (url: string) => {
    void c.sendOne({ text: url, replyTo, attachment: null, fileKey: null });
    setReplyTo(null);
  };

  /** A deleted message can be neither answered nor edited any more. */
  const forget = (m: M) => forgetOrFollow(m);

  const voice = useVoiceMessage<M>({
    uploads: voiceOptions ? uploads : null,
    send: (out) => c.sendOne(out, undefined, true),
    replyTo,
    clearReply: (answered) => setReplyTo((r) => (r && r.id === answered.id ? null : r)),
    encrypted: () => voiceOptions?.encrypted() ?? false,
    owner: adapter,
  });

  const startRecording = () => {
    // Never while a message is being edited.
    if (editing || !voice.available || voice.recording || voice.sending) return;
    voice.start();
  };

  return {
    draft,
    setDraft,
    replyTo,
    setReplyTo,
    editing,
    uploads,
    picker,
    setPicker,
    field,
    startReply,
    startEdit,
    endEdit,
    submit,
    sendMedia,
    forget,
    voice,
    startRecording,
    traits: adapter.traits,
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
  /** Whether chosen files are encrypted before they go up. */
  encryptFiles: boolean;
  placeholder?: string;
  /** Keeps the list at its end while the keyboard or the picker opens on small screens. */
  onHold: () => void;
  /** A layer above the composer is open (the message menu): Esc is its to close. */
  layerAbove?: boolean;
}

export function Composer<M extends ChatMessage>({
  composer: k,
  partnerName,
  narrow,
  me,
  nameOf,
  allowAttach,
  encryptFiles,
  onHold,
  placeholder: given,
  layerAbove = false,
}: ComposerProps<M>) {
  const [multiline, setMultiline] = useState(false);
  const editing = k.editing;
  const uploads = k.uploads;
  const uploading = uploads?.busy.value ?? false;
  const hasContent = Boolean(k.draft.trim()) || (uploads?.ready().length ?? 0) > 0;
  const editUnchanged = editing ? !k.draft.trim() || k.draft.trim() === editing.message.content.trim() : false;
  const voice = k.voice;
  const disabled = uploading || voice.sending || Boolean(editing?.saving) || (editing !== null && editUnchanged);
  // A file in the tray, even a failed one, makes the button the send button: it is what the user is about to send.
  const filesPending = (uploads?.items.value.length ?? 0) > 0;
  const canRecord = !editing && !hasContent && !filesPending && voice.available;

  // The field grows with its text up to a limit. An empty field is one line: measuring it would lay out the whole
  // screen at once, which on opening a conversation holds back the request for its history.
  useLayoutEffect(() => {
    const el = k.field.current;
    if (!el) return;
    if (k.draft === '') {
      el.style.height = '';
      setMultiline(false);
      return;
    }
    el.style.height = 'auto';
    const full = el.scrollHeight;
    el.style.height = `${Math.min(full, FIELD_MAX_PX)}px`;
    setMultiline(full > MULTILINE_PX);
  }, [k.draft]);

  const placeholder = editing ? 'Измените сообщение…' : given ?? (narrow ? 'Сообщение…' : `Сообщение для ${partnerName}`);
  // Where voice messages are not offered (a group) the button always reads "Отправить".
  const label = editing ? 'Сохранить изменения' : hasContent || filesPending || !voice.available ? 'Отправить' : VOICE_TEXTS.record;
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
            <span>{(k.traits?.quote ?? quoteText)(k.replyTo)}</span>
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
      {uploads && <UploadTray queue={uploads} />}
      {voice.sending && (
        <div class="composer__note" data-testid="voice-sending">
          {VOICE_TEXTS.sending}
        </div>
      )}
      {voice.recording ? (
        <VoiceRecordingBar seconds={voice.seconds} onCancel={voice.cancel} onSend={voice.finish} />
      ) : (
        <form
          class="composer"
          onSubmit={(e) => {
            e.preventDefault();
            if (disabled) return;
            if (hasContent) k.submit();
            else if (canRecord) k.startRecording();
          }}
        >
          {uploads && <AttachButton disabled={!allowAttach || editing !== null || uploading} onFiles={(files) => void uploads.add(files, encryptFiles)} />}
          <textarea
            ref={k.field}
            class={multiline ? 'composer__field composer__field--multiline' : 'composer__field'}
            rows={1}
            placeholder={placeholder}
            aria-label="Сообщение"
            maxLength={k.traits?.maxLength ?? undefined}
            value={k.draft}
            onInput={(e) => {
              const value = e.currentTarget.value;
              k.setDraft(value);
              if (value !== '') k.notifyTyping();
            }}
            onFocus={onHold}
            onPointerDown={onHold}
            onPaste={(e) => {
              // Only pictures are taken from the clipboard, and not while editing or while a batch uploads.
              if (editing || !allowAttach || !uploads || uploading) return;
              const images = pastedImages(e.clipboardData);
              if (images.length > 0) {
                e.preventDefault();
                void uploads.add(images, encryptFiles);
              }
            }}
            onKeyDown={(e) => {
              if (e.key === 'Escape') {
                // Esc closes the top layer only: an open picker or menu closes itself (it listens on the document),
                // and the reply or edit under it stays.
                if (k.picker || layerAbove) return;
                if (editing) k.endEdit();
                else k.setReplyTo(null);
                return;
              }
              if (e.key === 'Enter' && !e.shiftKey && (!narrow || k.traits?.enterSendsWhenNarrow) && !e.isComposing) {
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
            disabled={disabled || !(hasContent || canRecord)}
            aria-label={label}
            title={label}
          >
            {editing ? <Icon name="check" /> : label === 'Отправить' ? 'Отправить' : '🎤'}
          </button>
        </form>
      )}
    </div>
  );
}
