import { batch, computed, signal } from '@preact/signals';
import type { Announcement } from '../api/records';
import { parseTime } from '../../ui/dates';
import { isObj, type StoreContext, text } from './storeContext';

export const MAX_ANNOUNCEMENTS = 20;

/** Announcements of the service: the newest first, and how many the user has not seen yet. */
export class AnnouncementSlice {
  readonly announcements = signal<Announcement[]>([]);
  readonly announcementsSeenAt = signal(0);
  readonly unseenAnnouncementCount = computed(() => {
    const seen = this.announcementsSeenAt.value;
    return this.announcements.value.filter((a) => (parseTime(a.createdAt) ?? 0) > seen).length;
  });

  private readonly ctx: StoreContext;

  constructor(ctx: StoreContext) {
    this.ctx = ctx;
  }

  loadAnnouncements = () =>
    this.ctx.quietly(
      () => this.ctx.deps.api.listAnnouncements(this.ctx.token),
      (a) =>
        batch(() => {
          this.announcements.value = a.announcements;
          this.announcementsSeenAt.value = parseTime(a.seenAt) ?? 0;
        }),
    );

  onAnnouncement(p: unknown): void {
    if (!isObj(p) || !text(p.id)) return;
    this.ctx.deps.playSound('default');
    const a = p as unknown as Announcement;
    this.announcements.value = [a, ...this.announcements.value.filter((x) => x.id !== a.id)].slice(0, MAX_ANNOUNCEMENTS);
  }

  async markAnnouncementsSeen(): Promise<void> {
    if (this.unseenAnnouncementCount.value === 0) return;
    try {
      const answer = await this.ctx.deps.api.markAnnouncementsSeen(this.ctx.token);
      this.announcementsSeenAt.value = parseTime(answer.seenAt) ?? this.ctx.time();
    } catch {
      /* ignored */
    }
  }
}
