import { useEffect, useRef, useState } from 'preact/hooks';
import type { DirectMessage, User } from '../core/api/records';
import type { EncryptionStatus } from '../core/envelope/status';
import { STATUS_TEXTS } from '../core/envelope/texts';
import { useShell } from '../core/shell/context';
import { dayLabel, parseTime, timeOfDay } from '../ui/dates';
import { Icon } from '../ui/icons/Icon';
import { mergeMessages } from './historyMerge';
// Attachments, the avatar viewer and the materials panel plug in here (their own folders hold the logic).
import { AttachButton, AttachmentView, UploadTray, pastedImages, useUploadQueue, type ReadyAttachment } from './attachments';
import { MaterialsPanel } from './materials/MaterialsPanel';
import { loadWholeHistory } from './materials/wholeHistory';
import { MediaPicker, type PickerTab } from './picker/MediaPicker';
import { MessageText } from './text/MessageText';
import { bubbleStyle, conversationMentions } from './text/bubbleStyle';
import { PeerActionsMenu } from '../people/PeerActionsMenu';
import { ProfileAvatarButton, ProfileNameButton } from '../people/profile/ProfileAvatarButton';
import './DirectConversation.css';

const TYPING_SHOWN_MS = 4000;

function newClientId(): string {
  return `dm:${crypto.randomUUID()}`;
}

/** One direct conversation: its history, live updates, and a composer that sends sealed messages. */
export function DirectConversation({ peerId }: { peerId: string }) {
  const { gate, store, api, token, resolveUrl, envelope } = useShell();
  const me = gate.user.value!;
  const [messages, setMessages] = useState<DirectMessage[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState('');
  const [hasMore, setHasMore] = useState(false);
  const [cursor, setCursor] = useState<string | null>(null);
  const [draft, setDraft] = useState('');
  const [sendError, setSendError] = useState('');
  const [typing, setTyping] = useState(false);
  const [status, setStatus] = useState<EncryptionStatus>('peer-not-ready');
  const [picker, setPicker] = useState<PickerTab | null>(null);
  const list = useRef<HTMLDivElement>(null);
  const uploads = useUploadQueue(resolveUrl, token);
  const [materialsOpen, setMaterialsOpen] = useState(false);

  const peer: User =
    store.friends.value.find((f) => f.id === peerId) ??
    store.conversations.value.find((c) => c.user?.id === peerId)?.user ??
    messages.find((m) => m.senderId === peerId)?.sender ??
    { id: peerId, username: 'Пользователь' };

  const loadNewest = async (replace: boolean) => {
    try {
      const page = await api.getDmMessages(peerId, 50, undefined, token);
      const opened = await envelope.openMessages(peerId, Array.isArray(page.messages) ? page.messages : []);
      setMessages((cur) => (replace ? opened : mergeMessages(cur, opened)));
      if (replace) {
        setHasMore(Boolean(page.hasMore));
        setCursor(page.nextCursor ?? null);
      }
      setError('');
    } catch (e) {
      if (replace) setError(e instanceof Error ? e.message : 'Не удалось загрузить сообщения');
    } finally {
      setLoading(false);
    }
  };

  useEffect(() => {
    setMessages([]);
    setLoading(true);
    store.setActiveDm(peerId);
    store.markDmRead(peerId);
    void loadNewest(true);

    let sawDisconnect = false;
    let typingTimer: ReturnType<typeof setTimeout> | undefined;
    const onMessage = async (p: unknown) => {
      const m = p as DirectMessage;
      if (!m || typeof m.id !== 'string') return;
      if (m.senderId !== peerId && m.recipientId !== peerId) return;
      const [opened] = await envelope.openMessages(peerId, [m]);
      setMessages((cur) => mergeMessages(cur, [{ ...opened, delivery: 'sent' }]));
      if (m.senderId === peerId) {
        setTyping(false);
        store.markDmRead(peerId);
      }
    };
    const onTyping = (p: unknown) => {
      if ((p as { fromUserId?: string })?.fromUserId !== peerId) return;
      setTyping(true);
      clearTimeout(typingTimer);
      typingTimer = setTimeout(() => setTyping(false), TYPING_SHOWN_MS);
    };
    const offs = [
      store.subscribe('dm_message', (p) => void onMessage(p)),
      store.subscribe('dm_message_updated', (p) => void onMessage(p)),
      store.subscribe('dm_typing', onTyping),
      store.subscribe('disconnect', () => (sawDisconnect = true)),
      store.subscribe('connect', () => {
        if (sawDisconnect) void loadNewest(false);
        sawDisconnect = false;
      }),
    ];
    return () => {
      offs.forEach((off) => off());
      clearTimeout(typingTimer);
      store.setActiveDm(null);
    };
  }, [peerId, store]);

  useEffect(() => {
    let live = true;
    void envelope.status(peerId).then((s) => live && setStatus(s));
    return () => {
      live = false;
    };
  }, [peerId, messages.length]);

  useEffect(() => {
    list.current?.scrollTo({ top: list.current.scrollHeight });
  }, [messages.length, typing]);

  const loadOlder = async () => {
    if (!cursor) return;
    try {
      const page = await api.getDmMessages(peerId, 50, cursor, token);
      const opened = await envelope.openMessages(peerId, page.messages ?? []);
      setMessages((cur) => mergeMessages(cur, opened));
      setHasMore(Boolean(page.hasMore) && Boolean(page.nextCursor));
      setCursor(page.nextCursor ?? null);
    } catch {
      /* the button stays for another try */
    }
  };

  const send = async () => {
    const text = draft.trim();
    if (uploads.busy.value) return;
    const ready = uploads.takeReady();
    if (!text && ready.length === 0) return;
    setDraft('');
    setPicker(null);
    // One message per file, sent without waiting for one another; the first carries the text.
    if (ready.length === 0) await sendText(text);
    else await Promise.all(ready.map((r, i) => sendText(i === 0 ? text : '', r)));
  };

  const sendText = async (text: string, file?: ReadyAttachment) => {
    const clientId = newClientId();
    const pending: DirectMessage = {
      id: `pending:${clientId}`,
      clientId,
      senderId: me.id,
      recipientId: peerId,
      content: text,
      createdAt: new Date().toISOString(),
      delivery: 'sending',
      ...(file && {
        attachmentUrl: file.attachment.url,
        attachmentName: file.attachment.name,
        attachmentType: file.attachment.type,
        attachmentSize: file.attachment.size,
        fileKey: file.fileKey ?? undefined,
      }),
    };
    setSendError('');
    setMessages((cur) => [...cur, pending]);
    const r = await store.sendDm(peer, text, file?.attachment ?? null, file?.fileKey ?? null, clientId, null);
    if (r.ok) setMessages((cur) => mergeMessages(cur, [r.value]));
    else {
      setSendError(r.message);
      setMessages((cur) => cur.map((m) => (m.id === pending.id ? { ...m, delivery: 'error' } : m)));
    }
  };

  const name = store.nameOf(peer);
  const mentions = conversationMentions([me, peer, ...store.friends.value, ...messages.map((m) => m.sender)]);
  const online = store.onlineIds.value.has(peerId);
  let lastDay = '';
  const now = new Date(store.now.value || Date.now());

  return (
    <div class="conversation">
      <header class="conversation__head">
        {/* The avatar and the name open the profile card; "Ещё" holds the actions on the relationship. */}
        <ProfileAvatarButton user={peer} size={40} online={online} />
        <div class="conversation__who">
          <ProfileNameButton user={peer}>
            <b>{name}</b>
          </ProfileNameButton>
          <span>{typing ? 'печатает…' : online ? store.statusOf(peerId) || 'в сети' : store.lastSeenLabel(peerId, peer.lastSeenAt)}</span>
        </div>
        <span class={`lock lock--${status}`} title={STATUS_TEXTS[status]} aria-label={STATUS_TEXTS[status]} data-testid="e2e-status" data-status={status}>
          <Icon name="lock" size={18} />
        </span>
        <button
          type="button"
          class={materialsOpen ? 'conversation__materials-toggle conversation__materials-toggle--on' : 'conversation__materials-toggle'}
          aria-label="Материалы чата"
          title="Материалы чата"
          aria-pressed={materialsOpen}
          onClick={() => setMaterialsOpen((o) => !o)}
        >
          <Icon name="panel" size={18} />
        </button>
        <PeerActionsMenu peer={peer} />
      </header>
      {materialsOpen && (
        <aside class="conversation__materials">
          <MaterialsPanel
            conversationKey={`dm:${peerId}`}
            messages={messages}
            loadAll={() => loadWholeHistory((before) => api.getDmMessages(peerId, 50, before, token), (page) => envelope.openMessages(peerId, page))}
            resolveUrl={resolveUrl}
          />
        </aside>
      )}
      <div class="conversation__list" ref={list}>
        {hasMore && (
          <button type="button" class="link-button conversation__older" onClick={() => void loadOlder()}>
            Загрузить ранние сообщения
          </button>
        )}
        {loading && <div class="centered-note">Загрузка…</div>}
        {error && <div class="form-error">{error}</div>}
        {!loading && !error && messages.length === 0 && <div class="empty-note">Сообщений пока нет — напишите первым 👋</div>}
        {messages.map((m) => {
          const at = parseTime(m.createdAt);
          const day = at === null ? '' : dayLabel(new Date(at), now);
          const separator = day !== lastDay ? day : '';
          lastDay = day;
          const mine = m.senderId === me.id;
          return (
            <div key={m.id}>
              {separator && <div class="day-separator">{separator}</div>}
              <div
                class={`${mine ? 'bubble bubble--mine' : 'bubble'}${m.deletedAt ? '' : bubbleStyle(m.content ?? '', Boolean(m.attachmentUrl || m.attachmentName || m.replyToId))}`}
                data-testid="message"
                data-delivery={m.delivery ?? 'sent'}
              >
                <div class="bubble__text">
                  {m.deletedAt ? 'Сообщение удалено' : <MessageText text={m.content ?? ''} mentions={mentions} token={token} />}
                </div>
                {!m.deletedAt && m.attachmentUrl && (
                  <AttachmentView url={m.attachmentUrl} fileKey={m.fileKey} type={m.attachmentType} name={m.attachmentName} resolveUrl={resolveUrl} />
                )}
                <div class="bubble__meta">
                  {m.editedAt && !m.deletedAt && <span>изменено</span>}
                  <span>{at === null ? '' : timeOfDay(new Date(at))}</span>
                  {mine && m.delivery === 'sending' && <span title="Отправляется">🕓</span>}
                  {mine && m.delivery === 'error' && <span class="bubble__error" title="Не отправлено">!</span>}
                </div>
              </div>
            </div>
          );
        })}
      </div>
      {sendError && <div class="form-error conversation__error">{sendError}</div>}
      <UploadTray queue={uploads} />
      {picker && (
        <div class="composer__picker">
          <MediaPicker
            tab={picker}
            allowGifs
            userId={me.id}
            onTab={setPicker}
            onClose={() => setPicker(null)}
            onEmoji={(e) => setDraft((d) => d + e)}
            onMedia={(media) => {
              setPicker(null);
              void sendText(media.url);
            }}
          />
        </div>
      )}
      <form
        class="composer"
        onSubmit={(e) => {
          e.preventDefault();
          void send();
        }}
      >
        <AttachButton disabled={uploads.busy.value} onFiles={(files) => void uploads.add(files, status === 'active')} />
        <textarea
          class="composer__field"
          rows={1}
          placeholder="Написать сообщение…"
          aria-label="Сообщение"
          value={draft}
          onInput={(e) => {
            setDraft(e.currentTarget.value);
            store.notifyDmTyping(peerId);
          }}
          onPaste={(e) => {
            // Pictures pasted from the clipboard are attached like chosen files.
            const pictures = pastedImages(e.clipboardData);
            if (pictures.length > 0 && !uploads.busy.value) void uploads.add(pictures, status === 'active');
          }}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.shiftKey) {
              e.preventDefault();
              void send();
            }
          }}
        />
        <button
          type="button"
          class="composer__emoji"
          data-picker-toggle
          aria-label="Эмодзи, GIF и стикеры"
          title="Эмодзи, GIF и стикеры"
          onClick={() => setPicker((t) => (t ? null : 'emoji'))}
        >
          😊
        </button>
        <button type="submit" class="btn btn--primary" disabled={uploads.busy.value || (!draft.trim() && uploads.ready().length === 0)}>
          Отправить
        </button>
      </form>
    </div>
  );
}
