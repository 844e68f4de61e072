import type { ComponentChildren } from 'preact';
import { memo } from '../../ui/memo';
import { useRef } from 'preact/hooks';
import type { Reaction } from '../../core/api/records';
import { parseTime, timeOfDay } from '../../ui/dates';
import { Icon } from '../../ui/icons/Icon';
import { pickedRecently } from '../../widgets/picker/pickerStorage';
import { MessageText } from '../../widgets/text/MessageText';
import { bubbleStyle } from '../../widgets/text/bubbleStyle';
import type { MentionMap } from '../../widgets/text/pieces';
import { AttachmentView } from '../../widgets/attachments';
import { HighlightedText } from '../search/HighlightedText';
import { isPending, type ChatMessage, type QuotedMessage } from './messageRules';

export const MENU_DELAY_MS = 220;

export interface RowActions {
  /** Opens the context menu at a point (the pointer, or below the "⋯" button). */
  openMenu(messageId: string, x: number, y: number): void;
  reply(messageId: string): void;
  jump(messageId: string): void;
  retry(messageId: string): void;
  toggleReaction(messageId: string, emoji: string): void;
  nameOfSender(m: { senderId?: string; sender?: ChatMessage['sender'] }): string;
  /** The line for an answered message, by the conversation's rule. */
  quote(m: QuotedMessage): string;
  /** Whether an own delivered message shows the "Доставлено" mark. */
  deliveredMark: boolean;
}

export interface MessageRowProps {
  message: ChatMessage;
  mine: boolean;
  /** The day label when this is the first message of its day. */
  day: string;
  highlighted: boolean;
  /** The lower-cased search query while a search is open: matching text shows with its matches marked. */
  searchMark?: string;
  mentions: MentionMap;
  token: string;
  resolveUrl: (path: string) => string;
  actions: RowActions;
  /** Who wrote it, shown beside another member's message in a group. */
  sender?: ComponentChildren;
}

const DELIVERY: Record<string, { title: string; mark: string }> = {
  sending: { title: 'Отправляется', mark: '🕓' },
  sent: { title: 'Доставлено', mark: '✓' },
  read: { title: 'Прочитано', mark: '✓✓' },
};

/** A click on something that acts by itself inside a bubble, or while text is selected, is not a bubble click. */
function ignoresClick(e: MouseEvent): boolean {
  const target = e.target as Element | null;
  if (target?.closest('a, img, audio, video, button, input')) return true;
  const selection = window.getSelection();
  if (selection && !selection.isCollapsed && selection.toString() !== '') return true;
  return pickedRecently();
}

function Row({ message: m, mine, day, highlighted, searchMark, mentions, token, resolveUrl, actions, sender }: MessageRowProps) {
  const clickTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const actionable = !m.deletedAt && !isPending(m) && m.delivery !== 'error' && m.delivery !== 'sending';
  const at = parseTime(m.createdAt);
  const hasExtra = Boolean(m.attachmentUrl || m.attachmentName || m.replyToId);
  const style = m.deletedAt ? '' : bubbleStyle(m.content ?? '', hasExtra);

  const onClick = (e: MouseEvent) => {
    if (!actionable || ignoresClick(e)) return;
    const { clientX, clientY } = e;
    if (clickTimer.current) clearTimeout(clickTimer.current);
    clickTimer.current = setTimeout(() => {
      clickTimer.current = null;
      actions.openMenu(m.id, clientX, clientY);
    }, MENU_DELAY_MS);
  };
  const onDblClick = (e: MouseEvent) => {
    if (!actionable) return;
    if (clickTimer.current) clearTimeout(clickTimer.current);
    clickTimer.current = null;
    if ((e.target as Element | null)?.closest('a, img, audio, video, button, input')) return;
    window.getSelection()?.removeAllRanges();
    actions.reply(m.id);
  };
  const onContextMenu = (e: MouseEvent) => {
    if (!actionable) return;
    e.preventDefault();
    actions.openMenu(m.id, e.clientX, e.clientY);
  };

  const delivery = m.delivery ?? 'sent';
  return (
    <div class="msg-row" data-message-id={m.id}>
      {day && <div class="day-separator">{day}</div>}
      <div class={`msg${mine ? ' msg--mine' : ''}${m.pinned ? ' msg--pinned' : ''}${sender ? ' msg--with-sender' : ''}`}>
        {sender}
        <div
          class={`bubble${mine ? ' bubble--mine' : ''}${style}${highlighted ? ' bubble--highlight' : ''}`}
          data-testid="message"
          data-delivery={delivery}
          data-pinned={m.pinned ? 'true' : undefined}
          onClick={onClick}
          onDblClick={onDblClick}
          onContextMenu={onContextMenu}
        >
          {m.replyTo && m.replyToId && (
            <button type="button" class="bubble__quote" data-testid="reply-quote" onClick={() => actions.jump(m.replyToId!)}>
              <b>{actions.nameOfSender(m.replyTo)}</b>
              <span>{actions.quote(m.replyTo)}</span>
            </button>
          )}
          {m.deletedAt ? (
            <div class="bubble__text bubble__text--deleted">Сообщение удалено</div>
          ) : (
            <>
              {m.content && (
                <div class="bubble__text">
                  {searchMark && m.content.toLocaleLowerCase('ru').includes(searchMark) ? (
                    <HighlightedText text={m.content} query={searchMark} />
                  ) : (
                    <MessageText text={m.content} mentions={mentions} token={token} />
                  )}
                </div>
              )}
              {m.attachmentUrl && (
                <AttachmentView url={m.attachmentUrl} fileKey={m.fileKey ?? null} type={m.attachmentType ?? null} name={m.attachmentName ?? null} resolveUrl={resolveUrl} />
              )}
            </>
          )}
          <div class="bubble__meta">
            {m.pinned && <Icon name="pin" size={12} aria-label="Закреплено" />}
            {m.editedAt && !m.deletedAt && <span>изменено</span>}
            <span>{at === null ? '' : timeOfDay(new Date(at))}</span>
            {mine &&
              (delivery === 'error' ? (
                <button
                  type="button"
                  class="bubble__retry"
                  aria-label="Повторить отправку"
                  title="Не отправлено — нажмите, чтобы повторить"
                  onClick={() => actions.retry(m.id)}
                >
                  !
                </button>
              ) : delivery === 'sent' && !actions.deliveredMark ? null : (
                <span class={`bubble__mark bubble__mark--${delivery}`} title={DELIVERY[delivery].title} data-testid="delivery-mark">
                  {DELIVERY[delivery].mark}
                </span>
              ))}
          </div>
          {actionable && (
            <button
              type="button"
              class="bubble__more"
              aria-label="Действия сообщения"
              title="Действия сообщения"
              onClick={(e) => {
                const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
                actions.openMenu(m.id, r.left, r.bottom);
              }}
            >
              ⋯
            </button>
          )}
        </div>
        {!m.deletedAt && m.reactions && m.reactions.length > 0 && (
          <Reactions reactions={m.reactions} onToggle={(emoji) => actions.toggleReaction(m.id, emoji)} />
        )}
      </div>
    </div>
  );
}

function Reactions({ reactions, onToggle }: { reactions: Reaction[]; onToggle: (emoji: string) => void }) {
  return (
    <div class="reactions" role="group" aria-label="Реакции на сообщение">
      {reactions.map((r) => (
        <button
          type="button"
          key={r.emoji}
          class={r.mine ? 'reaction reaction--mine' : 'reaction'}
          title={r.mine ? 'Убрать реакцию' : 'Добавить реакцию'}
          aria-pressed={Boolean(r.mine)}
          onClick={() => onToggle(r.emoji)}
        >
          {r.emoji} <span>{r.count}</span>
        </button>
      ))}
    </div>
  );
}

/** Rows re-render only when their own message, day label or highlight changes. */
export const MessageRow = memo(Row);
