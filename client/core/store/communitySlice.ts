import { batch, signal } from '@preact/signals';
import type { Community } from '../api/records';
import { isObj, type StoreContext, text, TEXT } from './storeContext';

export interface UnreadDiscussion {
  serverId: string;
  title: string;
  count: number;
}

/** Communities and discussions: the communities list and the unread discussion entries. */
export class CommunitySlice {
  readonly servers = signal<Community[]>([]);
  readonly unreadDiscussions = signal<Record<string, UnreadDiscussion>>({});
  /** False until the first load of the list has ended, so a community not yet known is not called missing. */
  readonly serversSettled = signal(false);

  private activeDiscussion: string | null = null;
  private readonly ctx: StoreContext;

  constructor(ctx: StoreContext) {
    this.ctx = ctx;
  }

  /** Bumped by every load and by every removal: an answer asked for before either is older than the list. */
  private listTurn = 0;

  loadServers = () => {
    const turn = ++this.listTurn;
    return this.ctx
      .quietly(
        () => this.ctx.load('getServers', () => this.ctx.deps.api.getServers(this.ctx.token)),
        (list) => {
          // Answers land in arrival order; an older one could bring back a community one has just left.
          if (list && turn === this.listTurn) this.servers.value = list;
        },
      )
      .finally(() => {
        this.serversSettled.value = true;
      });
  };

  onDiscussionActivity(p: unknown): void {
    if (!isObj(p) || !text(p.discussionId)) return;
    const id = p.discussionId as string;
    if (p.authorId === this.ctx.me.id || this.activeDiscussion === id) return;
    this.ctx.deps.playSound('default');
    const prev = this.unreadDiscussions.value[id];
    this.unreadDiscussions.value = {
      ...this.unreadDiscussions.value,
      [id]: {
        serverId: typeof p.serverId === 'string' ? p.serverId : prev?.serverId ?? '',
        title: text(p.title) ?? prev?.title ?? TEXT.discussion,
        count: (prev?.count ?? 0) + 1,
      },
    };
  }

  onServerUpdated(p: unknown): void {
    if (!isObj(p) || !text(p.serverId)) return;
    const { serverId, ...fields } = p;
    this.servers.value = this.servers.value.map((s) => (s.id === serverId ? { ...s, ...fields } : s));
  }

  onServerRemoved(p: unknown): void {
    if (!isObj(p) || !text(p.serverId)) return;
    const id = p.serverId as string;
    this.listTurn++;
    batch(() => {
      this.servers.value = this.servers.value.filter((s) => s.id !== id);
      this.unreadDiscussions.value = Object.fromEntries(Object.entries(this.unreadDiscussions.value).filter(([, d]) => d.serverId !== id));
    });
    void this.loadServers();
  }

  markDiscussionRead(discussionId: string): void {
    const { [discussionId]: _gone, ...rest } = this.unreadDiscussions.value;
    this.unreadDiscussions.value = rest;
  }

  setActiveDiscussion(id: string | null): void {
    this.activeDiscussion = id;
  }
}
