import { batch, signal } from '@preact/signals';
import type { GroupConversation, GroupMessage, Reaction } from '../api/records';
import type { UploadDescriptor } from '../transport/transport';
import { makeClientId, REACTION_TIMEOUT_MS, SEND_TIMEOUT_MS } from './directSlice';
import { isObj, type Obj, type Result, type StoreContext, text, TEXT } from './storeContext';
import { messageSounds } from './soundRules';

const PIN_TEXT = { unconfirmed: 'Сервер не подтвердил закрепление', failed: 'Не удалось изменить закрепление' };

/** Group conversations: the list, unread counts, and the plain-text group messages. */
export class GroupSlice {
  readonly groupDms = signal<GroupConversation[]>([]);
  readonly unreadGroupDms = signal<Record<string, number>>({});
  /** False until a load of the list has succeeded, so a group not yet known is not called missing. */
  readonly groupsSettled = signal(false);

  private activeGroup: string | null = null;
  private readonly ctx: StoreContext;

  constructor(ctx: StoreContext) {
    this.ctx = ctx;
  }

  loadGroups = () =>
    this.ctx.quietly(
      () => this.ctx.load('listGroupDms', () => this.ctx.deps.api.listGroupDms(this.ctx.token)),
      (groups) =>
        batch(() => {
          this.groupDms.value = groups;
          this.groupsSettled.value = true;
          const unread: Record<string, number> = {};
          for (const g of groups) if ((g.unreadCount ?? 0) > 0) unread[g.id] = g.unreadCount!;
          this.unreadGroupDms.value = unread;
        }),
    );

  onGroupMessage(p: unknown): void {
    if (!isObj(p) || !text(p.id) || !text(p.groupId)) return;
    const m = p as unknown as GroupMessage;
    const { deps } = this.ctx;
    const fromOther = m.senderId !== deps.user.id;
    const unread = fromOther && this.activeGroup !== m.groupId;
    const known = this.groupDms.value.find((g) => g.id === m.groupId);
    batch(() => {
      if (known) {
        const updated: GroupConversation = {
          ...known,
          updatedAt: m.createdAt,
          lastMessage: m,
          unreadCount: (known.unreadCount ?? 0) + (unread ? 1 : 0),
        };
        this.groupDms.value = [updated, ...this.groupDms.value.filter((g) => g.id !== m.groupId)];
      } else {
        void this.loadGroups();
      }
      if (unread) this.unreadGroupDms.value = { ...this.unreadGroupDms.value, [m.groupId]: (this.unreadGroupDms.value[m.groupId] ?? 0) + 1 };
    });
    if (messageSounds(fromOther, this.activeGroup === m.groupId, deps.visibility.isVisible())) deps.playSound('default');
  }

  onGroupUpdated(p: unknown): void {
    if (!isObj(p) || !text(p.id) || !text(p.groupId)) return;
    const m = p as unknown as GroupMessage;
    this.groupDms.value = this.groupDms.value.map((g) => (g.id === m.groupId && g.lastMessage?.id === m.id ? { ...g, lastMessage: m } : g));
  }

  async sendGroupDm(
    groupId: string,
    rawText: string,
    attachment?: UploadDescriptor | null,
    clientId?: string | null,
    replyToId?: string | null,
  ): Promise<Result<GroupMessage>> {
    const trimmed = rawText.trim();
    if (!trimmed && !attachment) return { ok: false, message: TEXT.empty };
    const payload: Obj = { groupId, content: trimmed };
    if (attachment) payload.attachment = attachment;
    payload.clientId = clientId || makeClientId('groupdm', this.ctx.time());
    if (replyToId) payload.replyToId = replyToId;
    const sent = await this.ctx.acknowledged('group_dm_send', payload, SEND_TIMEOUT_MS, TEXT.sendUnconfirmed);
    if (!sent.ok) return sent;
    const m = this.ctx.messageFrom<GroupMessage>(sent.value, TEXT.sendFailed);
    return m.ok ? { ok: true, value: { ...m.value, delivery: 'sent' } } : m;
  }

  async editGroupDm(messageId: string, rawText: string): Promise<Result<GroupMessage>> {
    const trimmed = rawText.trim();
    if (!trimmed) return { ok: false, message: TEXT.empty };
    const sent = await this.ctx.acknowledged('group_dm_edit', { messageId, content: trimmed }, SEND_TIMEOUT_MS, TEXT.editUnconfirmed);
    if (!sent.ok) return sent;
    const m = this.ctx.messageFrom<GroupMessage>(sent.value, TEXT.editFailed);
    return m.ok ? { ok: true, value: { ...m.value, delivery: 'sent' } } : m;
  }

  async deleteGroupDm(messageId: string): Promise<Result<GroupMessage>> {
    const sent = await this.ctx.acknowledged('group_dm_delete', { messageId }, SEND_TIMEOUT_MS, TEXT.deleteUnconfirmed);
    if (!sent.ok) return sent;
    const m = this.ctx.messageFrom<GroupMessage>(sent.value, TEXT.deleteFailed);
    return m.ok ? { ok: true, value: { ...m.value, delivery: 'sent' } } : m;
  }

  async toggleGroupDmReaction(messageId: string, emoji: string): Promise<Result<Reaction[]>> {
    const sent = await this.ctx.acknowledged('group_dm_reaction_toggle', { messageId, emoji }, REACTION_TIMEOUT_MS, TEXT.reactionUnconfirmed);
    if (!sent.ok) return sent;
    const a = sent.value;
    if (a.ok !== true || !Array.isArray(a.reactions)) return { ok: false, message: text(a.error) ?? TEXT.reactionFailed };
    return { ok: true, value: a.reactions as Reaction[] };
  }

  /** Pins or unpins a message (the wanted value is stated); answers the message with its new `pinned`. */
  async toggleGroupDmPin(messageId: string, pinned: boolean): Promise<Result<GroupMessage>> {
    const sent = await this.ctx.acknowledged('group_dm_pin_toggle', { messageId, pinned }, REACTION_TIMEOUT_MS, PIN_TEXT.unconfirmed);
    if (!sent.ok) return sent;
    const m = this.ctx.messageFrom<GroupMessage>(sent.value, PIN_TEXT.failed);
    return m.ok ? { ok: true, value: { ...m.value, delivery: 'sent' } } : m;
  }

  markGroupDmRead(groupId: string): void {
    this.ctx.deps.api.markGroupDmRead(groupId, this.ctx.token).catch(() => undefined);
    batch(() => {
      const { [groupId]: _gone, ...rest } = this.unreadGroupDms.value;
      this.unreadGroupDms.value = rest;
      this.groupDms.value = this.groupDms.value.map((g) => (g.id === groupId ? { ...g, unreadCount: 0 } : g));
    });
  }

  setActiveGroupDm(id: string | null): void {
    this.activeGroup = id;
  }
}
