import { batch, signal } from '@preact/signals';
import type { ConversationSummary, DirectMessage, Reaction, User } from '../api/records';
import { isEnvelope } from '../envelope/envelopeCipher';
import { LOCKED_PLACEHOLDER } from '../envelope/texts';
import { filePayload } from '../envelope/payload';
import type { UploadDescriptor } from '../transport/transport';
import { isObj, type Obj, type Result, type StoreContext, text, TEXT } from './storeContext';
import { messageSounds } from './soundRules';
import { withStatuses } from './statuses';
import { whenIdle } from '../platform/idle';

export const TYPING_INTERVAL_MS = 2500;
export const SEND_TIMEOUT_MS = 15000;
export const REACTION_TIMEOUT_MS = 10000;
/** The first previews opened and shown together: every row a screen shows at once. */
export const PREVIEW_FIRST = 12;
/** Previews opened per idle moment after the first ones, so a long list does not hold the page at start. */
export const PREVIEW_SLICE = 16;

const nextIdle = () => new Promise<void>((go) => whenIdle(go));

const previewKey = (peerId: string, envelope: string) => `${peerId}\n${envelope}`;

export function makeClientId(prefix: 'dm' | 'groupdm', now: number, random: () => number = Math.random): string {
  let tail = '';
  for (let i = 0; i < 8; i++) tail += Math.floor(random() * 36).toString(36);
  return `${prefix}:${now}:${tail}`;
}

/** Direct conversations: the list with decrypted previews, unread counts, and sending, editing and deleting. */
export class DirectSlice {
  readonly conversations = signal<ConversationSummary[]>([]);
  readonly unreadDms = signal<Record<string, number>>({});

  private activeDm: string | null = null;
  private lastTyping = -Infinity;
  /** Previews of direct messages are opened side by side but land in arrival order, so the newest stays on top. */
  private dmTurn: Promise<unknown> = Promise.resolve();
  /** Direct-message events are numbered so a list answer that started before one does not undo it. */
  private dmEventSeq = 0;
  private readonly peerTouchedAt = new Map<string, number>();
  /** Previews of the list's envelopes already opened, so a refetch shows them at once instead of opening them again. */
  private openedPreviews = new Map<string, string>();
  private readonly ctx: StoreContext;

  constructor(ctx: StoreContext) {
    this.ctx = ctx;
  }

  // ---- loads ----------------------------------------------------------------------------------------

  /**
   * The list shows as soon as the service answers; a sealed preview opened before shows at once, a new one shows
   * empty and fills in as its envelope opens, top rows first. Resolves once every preview is in.
   */
  loadConversations = async (): Promise<void> => {
    const since = this.dmEventSeq;
    let sealed: ConversationSummary[] = [];
    await this.ctx.quietly(
      () => this.ctx.load('listConversations', () => this.ctx.deps.api.listConversations(this.ctx.token)),
      (rows) => {
        sealed = [];
        const known = new Map<string, string>();
        const shown = rows.map((row) => {
          if (!row.user?.id || !isEnvelope(row.lastContent)) return row;
          const key = previewKey(row.user.id, row.lastContent);
          const text = this.openedPreviews.get(key);
          if (text === undefined) {
            sealed.push(row);
            return { ...row, lastContent: '' };
          }
          known.set(key, text);
          return { ...row, lastContent: text };
        });
        // Only the envelopes still on the list stay remembered.
        this.openedPreviews = known;
        this.conversations.value = this.keepNewerRows(shown, since);
      },
    );
    await this.fillPreviews(sealed);
  };

  /**
   * Opens the first rows' previews together and shows them in one update, then the rest a slice at a time when
   * the page is idle; the keys of every row are looked up together first. Each lands only on a row still
   * showing that message.
   */
  private async fillPreviews(rows: ConversationSummary[]): Promise<void> {
    const { envelope } = this.ctx.deps;
    if (rows.length > 0) envelope.expectPeers?.(rows.map((row) => row.user.id));
    for (let from = 0; from < rows.length; ) {
      const to = from === 0 ? PREVIEW_FIRST : from + PREVIEW_SLICE;
      if (from > 0) await nextIdle();
      if (this.ctx.disposed) return;
      const part = rows.slice(from, to);
      const opened = await Promise.all(part.map((row) => envelope.openPreview(row.user.id, row.lastContent!)));
      if (this.ctx.disposed) return;
      const byPeer = new Map(part.map((row, k) => [row.user.id, { messageId: row.lastMessageId, text: opened[k]! }]));
      part.forEach((row, k) => {
        // Without a key the text may become readable later: that preview is opened again next time.
        if (opened[k] !== LOCKED_PLACEHOLDER) this.openedPreviews.set(previewKey(row.user.id, row.lastContent!), opened[k]!);
      });
      this.conversations.value = this.conversations.value.map((c) => {
        const found = c.user ? byPeer.get(c.user.id) : undefined;
        return found && found.messageId === c.lastMessageId && c.lastContent === '' ? { ...c, lastContent: found.text } : c;
      });
      from = to;
    }
  }

  loadUnread = () => {
    const since = this.dmEventSeq;
    return this.ctx.quietly(
      () => this.ctx.load('getUnread', () => this.ctx.deps.api.getUnread(this.ctx.token)),
      (a) => {
        const counts: Record<string, number> = {};
        if (isObj(a.dms)) for (const [peer, n] of Object.entries(a.dms)) if (typeof n === 'number' && n > 0) counts[peer] = n;
        // A peer whose messages arrived (or were read) while the answer was on its way keeps what that left.
        for (const peer of this.peersTouchedSince(since)) {
          const local = this.unreadDms.value[peer];
          if (local === undefined) delete counts[peer];
          else counts[peer] = local;
        }
        this.unreadDms.value = counts;
      },
    );
  };

  private touchPeer(peerId: string): void {
    this.peerTouchedAt.set(peerId, ++this.dmEventSeq);
  }

  private peersTouchedSince(seq: number): string[] {
    return [...this.peerTouchedAt].filter(([, at]) => at > seq).map(([peer]) => peer);
  }

  /** The loaded rows, except that rows changed by events during the load stay as the events left them. */
  private keepNewerRows(loaded: ConversationSummary[], since: number): ConversationSummary[] {
    const touched = new Set(this.peersTouchedSince(since));
    if (touched.size === 0) return loaded;
    const current = this.conversations.value.filter((c) => c.user && touched.has(c.user.id));
    return [...current, ...loaded.filter((c) => !c.user || !touched.has(c.user.id))];
  }

  // ---- events ---------------------------------------------------------------------------------------

  private putConversationOnTop(peer: User, m: DirectMessage, preview: string): void {
    const row: ConversationSummary = {
      user: peer,
      lastMessageId: m.id,
      lastContent: preview,
      lastAt: m.createdAt,
      lastAttachmentUrl: m.attachmentUrl ?? null,
      lastAttachmentName: m.attachmentName ?? null,
      lastAttachmentType: m.attachmentType ?? null,
    };
    this.conversations.value = [row, ...this.conversations.value.filter((c) => c.user?.id !== peer.id)];
  }

  /** Resolves with the opened value once every direct-message event that arrived before it has been applied. */
  private inArrivalOrder<T>(opening: Promise<T>): Promise<T> {
    const turn = this.dmTurn.then(() => opening);
    this.dmTurn = turn.catch(() => undefined);
    return turn;
  }

  async onDmMessage(p: unknown): Promise<void> {
    if (!isObj(p) || !text(p.id)) return;
    // An attachment-only message may come without text.
    if (p.content !== undefined && p.content !== null && typeof p.content !== 'string') return;
    const m = { ...p, content: typeof p.content === 'string' ? p.content : '' } as unknown as DirectMessage;
    const { deps } = this.ctx;
    const mine = m.senderId === deps.user.id;
    const peer = mine ? m.recipient : m.sender;
    if (!isObj(peer) || !text(peer.id)) return;
    // Counted on arrival, not once the preview has opened: a count the service answers while the preview is still
    // opening already holds this message, and must either replace this one or give way to it, never add to it.
    this.touchPeer(peer.id);
    if (!mine && this.activeDm !== peer.id) {
      this.unreadDms.value = { ...this.unreadDms.value, [peer.id]: (this.unreadDms.value[peer.id] ?? 0) + 1 };
    }
    const preview = await this.inArrivalOrder(deps.envelope.openPreview(peer.id, m.content));
    if (this.ctx.disposed) return;
    // Touched again: a list answer that left before the preview opened must not put an older row over this one.
    this.touchPeer(peer.id);
    this.putConversationOnTop(peer, m, preview);
    if (messageSounds(!mine, this.activeDm === peer.id, deps.visibility.isVisible())) deps.playSound('dm');
  }

  async onDmUpdated(p: unknown): Promise<void> {
    if (!isObj(p) || !text(p.id)) return;
    const m = p as unknown as DirectMessage;
    const peerId = m.senderId === this.ctx.me.id ? m.recipientId : m.senderId;
    if (!text(peerId)) return;
    const preview = await this.inArrivalOrder(
      m.deletedAt ? Promise.resolve(TEXT.deletedPreview) : this.ctx.deps.envelope.openPreview(peerId, m.content ?? ''),
    );
    if (this.ctx.disposed) return;
    this.conversations.value = this.conversations.value.map((c) =>
      c.lastMessageId === m.id
        ? {
            ...c,
            lastContent: preview,
            lastAttachmentUrl: m.attachmentUrl ?? null,
            lastAttachmentName: m.attachmentName ?? null,
            lastAttachmentType: m.attachmentType ?? null,
          }
        : c,
    );
  }

  onConversationDeleted(p: unknown): void {
    if (!isObj(p) || !text(p.userId)) return;
    const peer = p.userId as string;
    // A list answer already on its way must not bring the row back.
    this.touchPeer(peer);
    batch(() => {
      this.conversations.value = this.conversations.value.filter((c) => c.user?.id !== peer);
      const { [peer]: _gone, ...rest } = this.unreadDms.value;
      this.unreadDms.value = rest;
    });
  }

  /** Copies each listed user's status line onto the matching conversation peer. */
  applyStatuses(status: Map<string, string | null>): void {
    const users = withStatuses(
      this.conversations.value.map((c) => c.user),
      status,
    );
    if (users.every((u, i) => u === this.conversations.value[i]!.user)) return;
    this.conversations.value = this.conversations.value.map((c, i) => (users[i] === c.user ? c : { ...c, user: users[i]! }));
  }

  // ---- sending --------------------------------------------------------------------------------------

  /** Seals for the peer; when sealing fails, the user decides whether the text goes without encryption. */
  private async sealFor(peerId: string, trimmed: string, fileKey: string | undefined): Promise<Result<string>> {
    const payload = fileKey ? filePayload(trimmed, fileKey) : trimmed;
    const sealed = await this.ctx.deps.envelope.seal(peerId, payload);
    if (sealed.ok && (sealed.encrypted || !fileKey)) return { ok: true, value: sealed.content };
    const question = 'Не удалось зашифровать сообщение сквозным шифрованием. Отправить без E2EE?';
    if (!(await this.ctx.deps.confirm(question))) return { ok: false, message: TEXT.cancelled };
    return { ok: true, value: trimmed };
  }

  private async openDm(peerId: string, m: DirectMessage): Promise<DirectMessage> {
    const { envelope } = this.ctx.deps;
    const opened = await envelope.open(peerId, m.content ?? '');
    const out: DirectMessage = { ...m, content: opened.text, delivery: 'sent' };
    if (opened.fileKey) out.fileKey = opened.fileKey;
    if (m.replyTo?.content) out.replyTo = { ...m.replyTo, content: (await envelope.open(peerId, m.replyTo.content)).text };
    return out;
  }

  async sendDm(
    peer: User,
    rawText: string,
    attachment?: UploadDescriptor | null,
    fileKey?: string | null,
    clientId?: string | null,
    replyToId?: string | null,
  ): Promise<Result<DirectMessage>> {
    const trimmed = rawText.trim();
    if (!trimmed && !attachment) return { ok: false, message: TEXT.empty };
    if (!this.ctx.isConnected()) return { ok: false, message: TEXT.offline };
    const sealed = await this.sealFor(peer.id, trimmed, fileKey ?? undefined);
    if (!sealed.ok) return sealed;
    const payload: Obj = {
      clientId: clientId || makeClientId('dm', this.ctx.time()),
      recipientId: peer.id,
      content: sealed.value,
    };
    if (attachment) payload.attachment = attachment;
    if (replyToId) payload.replyToId = replyToId;
    const sent = await this.ctx.acknowledged('dm_send', payload, SEND_TIMEOUT_MS, TEXT.sendUnconfirmed);
    if (!sent.ok) return sent;
    const m = this.ctx.messageFrom<DirectMessage>(sent.value, TEXT.sendFailed);
    if (!m.ok) return m;
    const opened = await this.openDm(peer.id, m.value);
    this.touchPeer(peer.id);
    // The service's copy of the peer is the better one when the screen only had a placeholder.
    const recipient = opened.recipient;
    this.putConversationOnTop(recipient && recipient.id === peer.id ? { ...peer, ...recipient } : peer, opened, trimmed);
    return { ok: true, value: opened };
  }

  async editDm(peer: User, messageId: string, rawText: string, fileKey?: string | null): Promise<Result<DirectMessage>> {
    const trimmed = rawText.trim();
    if (!trimmed) return { ok: false, message: TEXT.empty };
    if (!this.ctx.isConnected()) return { ok: false, message: TEXT.offline };
    const sealed = await this.sealFor(peer.id, trimmed, fileKey ?? undefined);
    if (!sealed.ok) return sealed;
    const sent = await this.ctx.acknowledged('dm_edit', { messageId, content: sealed.value }, SEND_TIMEOUT_MS, TEXT.editUnconfirmed);
    if (!sent.ok) return sent;
    const m = this.ctx.messageFrom<DirectMessage>(sent.value, TEXT.editFailed);
    return m.ok ? { ok: true, value: await this.openDm(peer.id, m.value) } : m;
  }

  async deleteDm(peer: User, messageId: string): Promise<Result<DirectMessage>> {
    const sent = await this.ctx.acknowledged('dm_delete', { messageId }, SEND_TIMEOUT_MS, TEXT.deleteUnconfirmed);
    if (!sent.ok) return sent;
    const m = this.ctx.messageFrom<DirectMessage>(sent.value, TEXT.deleteFailed);
    return m.ok ? { ok: true, value: await this.openDm(peer.id, m.value) } : m;
  }

  /** The service decides whether the emoji is added or removed; the answer is the message's reactions. */
  async toggleDmReaction(messageId: string, emoji: string): Promise<Result<Reaction[]>> {
    const sent = await this.ctx.acknowledged(
      'dm_reaction_toggle',
      { messageId, emoji },
      REACTION_TIMEOUT_MS,
      TEXT.reactionUnconfirmed,
    );
    if (!sent.ok) return sent;
    const a = sent.value;
    if (a.ok !== true || !text(a.messageId) || !Array.isArray(a.reactions)) {
      return { ok: false, message: text(a.error) ?? TEXT.reactionFailed };
    }
    return { ok: true, value: a.reactions as Reaction[] };
  }

  deleteDmConversation(peerId: string): Promise<void> {
    return this.ctx.deps.api.deleteDmConversation(peerId, this.ctx.token);
  }

  // ---- reading and typing ---------------------------------------------------------------------------

  markDmRead(peerId: string): void {
    this.ctx.deps.api.markRead(peerId, this.ctx.token).catch(() => undefined);
    this.touchPeer(peerId);
    // Read again and again while the conversation is open: only a count that was there changes the signal.
    if (!(peerId in this.unreadDms.value)) return;
    const { [peerId]: _gone, ...rest } = this.unreadDms.value;
    this.unreadDms.value = rest;
  }

  setActiveDm(id: string | null): void {
    this.activeDm = id;
  }

  notifyDmTyping(peerId: string): void {
    const now = this.ctx.time();
    if (now - this.lastTyping < TYPING_INTERVAL_MS) return;
    this.lastTyping = now;
    this.ctx.channel?.emit('dm_typing', { toUserId: peerId });
  }
}
