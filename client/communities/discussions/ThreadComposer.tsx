import { useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { Post } from '../../core/api/records';
import { useShell } from '../../core/appContext';
import { messageOf } from '../../core/transport/apiError';
import { AttachButton, pastedImages, SingleAttachmentLine, useUploadQueue } from '../../widgets/attachments';
import { MediaPicker, type PickerTab } from '../../widgets/picker/MediaPicker';
import { convertTypedMentions } from '../../widgets/text/mentions';
import { followCaret, MentionPopup, useMentionAutocomplete } from '../../widgets/text/MentionPopup';
import { Icon } from '../../ui/icons/Icon';
import { useNarrow } from '../../ui/useMediaQuery';
import { useCommunityFrame } from '../communityContext';

const FIELD_MAX_PX = 140;
const ONE_LINE_PX = 34;

/** The thread's composer: text with mentions, one attachment, the media picker and the answer target. */
export function ThreadComposer({
  discussionId,
  replyTo,
  onCancelReply,
  onPosted,
}: {
  discussionId: string;
  replyTo: Post | null;
  onCancelReply: () => void;
  onPosted: (post: Post) => void;
}) {
  const { api, token, store, resolveUrl, gate } = useShell();
  const { server } = useCommunityFrame();
  const narrow = useNarrow();
  const [text, setText] = useState('');
  const [caret, setCaret] = useState(0);
  const [picker, setPicker] = useState<PickerTab | null>(null);
  const [sending, setSending] = useState(false);
  // Why the last post was refused (a mute, a lost connection); the draft stays for another try.
  const [error, setError] = useState('');
  const [multiline, setMultiline] = useState(false);
  const field = useRef<HTMLTextAreaElement>(null);
  const queue = useUploadQueue(resolveUrl, token);
  const members = useMemo(() => server.members ?? [], [server.members]);
  const mention = useMentionAutocomplete(members, (next, at) => {
    setText(next);
    setCaret(at);
    requestAnimationFrame(() => {
      field.current?.focus();
      field.current?.setSelectionRange(at, at);
    });
  });

  const caretMoves = followCaret(mention);

  useLayoutEffect(() => {
    const el = field.current;
    if (!el) return;
    el.style.height = 'auto';
    const h = Math.min(el.scrollHeight, FIELD_MAX_PX);
    el.style.height = `${h}px`;
    setMultiline(h > ONE_LINE_PX);
  }, [text]);

  const attachment = queue.ready()[0]?.attachment;
  const uploading = queue.busy.value;
  const hasContent = text.trim() !== '' || attachment !== undefined;
  const replyName = replyTo ? store.nameOf(replyTo.author) : '';

  const attach = (files: File[]) => {
    const file = files[0];
    if (!file) return;
    // A post carries one file: a new choice replaces the one before.
    queue.dispose();
    void queue.add([file], false);
  };

  const post = async (content: string, withAttachment: boolean) => {
    if (sending) return;
    setSending(true);
    setError('');
    try {
      const { post: created } = await api.addPost(
        discussionId,
        content,
        replyTo?.id,
        withAttachment ? attachment : undefined,
        token,
      );
      onPosted(created);
      return true;
    } catch (e) {
      setError(messageOf(e, 'Не удалось отправить сообщение'));
      return false;
    } finally {
      setSending(false);
    }
  };

  const send = async () => {
    if (!hasContent || uploading) return;
    const sentText = text;
    const sentFile = queue.items.value.find((i) => i.state === 'done')?.id;
    const ok = await post(convertTypedMentions(text.trim(), members), true);
    if (!ok) return;
    // Only what went out leaves the composer: text typed on after it, or a picture pasted meanwhile, stays.
    setText((now) => (now.startsWith(sentText) ? now.slice(sentText.length).trimStart() : now));
    setPicker(null);
    if (sentFile) queue.remove(sentFile);
  };

  const placeholder = replyTo ? `Ответить ${replyName}` : 'Ответить в обсуждении';
  return (
    <div class="composer-area thread-composer">
      <MentionPopup state={mention} text={text} caret={caret} resolveUrl={resolveUrl} />
      {picker && (
        <div class="composer__picker">
          <MediaPicker
            tab={picker}
            allowGifs
            userId={gate.user.value!.id}
            onTab={setPicker}
            onClose={() => setPicker(null)}
            onEmoji={(e) => setText((t) => t + e)}
            onMedia={(media) => {
              setPicker(null);
              void post(media.url, false);
            }}
          />
        </div>
      )}
      <SingleAttachmentLine queue={queue} />
      {error && (
        <div class="form-error conversation__error" role="alert">
          {error}
        </div>
      )}
      {replyTo && (
        <div class="composer__banner" data-testid="reply-banner">
          <div>
            <b>Ответ {replyName}</b>
          </div>
          <button type="button" class="icon-button" aria-label="Отменить" title="Отменить" onClick={onCancelReply}>
            <Icon name="close" size={16} />
          </button>
        </div>
      )}
      <form
        class="composer"
        onSubmit={(e) => {
          e.preventDefault();
          void send();
        }}
      >
        <AttachButton disabled={uploading} single onFiles={attach} />
        <textarea
          ref={field}
          class={multiline ? 'composer__field composer__field--multiline' : 'composer__field'}
          rows={1}
          placeholder={placeholder}
          aria-label="Сообщение"
          value={text}
          onInput={(e) => {
            const el = e.currentTarget;
            setText(el.value);
            setCaret(el.selectionStart ?? el.value.length);
            mention.update(el.value, el.selectionStart ?? el.value.length);
          }}
          onKeyUp={(e) => {
            setCaret(e.currentTarget.selectionStart ?? text.length);
            caretMoves.onKeyUp(e);
          }}
          onClick={(e) => {
            setCaret(e.currentTarget.selectionStart ?? text.length);
            caretMoves.onClick(e);
          }}
          onPaste={(e) => {
            const image = pastedImages(e.clipboardData)[0];
            if (image) {
              e.preventDefault();
              attach([image]);
            }
          }}
          onKeyDown={(e) => {
            const el = e.currentTarget;
            if (mention.onKeyDown(e, el.value, el.selectionStart ?? el.value.length)) return;
            if (e.key === 'Enter' && !e.shiftKey && !narrow && !e.isComposing) {
              e.preventDefault();
              void send();
            }
          }}
        />
        <button
          type="button"
          class="composer__icon"
          data-picker-toggle
          aria-label="Эмодзи, GIF и стикеры"
          title="Эмодзи, GIF и стикеры"
          onClick={() => setPicker((t) => (t ? null : 'emoji'))}
        >
          😊
        </button>
        <button type="submit" class="btn btn--primary composer__send" disabled={!hasContent || uploading || sending}>
          Отправить
        </button>
      </form>
    </div>
  );
}
