import { useState } from 'preact/hooks';
import type { Member } from '../../core/api/records';
import { Avatar } from '../../ui/Avatar';
import { Modal } from '../../ui/Modal';
import { parseDuration, REASON_MAX } from './memberRules';

export type Punishment = 'mute' | 'kick' | 'ban';

const TITLES: Record<Punishment, string> = { mute: 'Замутить', kick: 'Кикнуть', ban: 'Забанить' };

/**
 * Asks for the reason (and, for a mute or ban, how many minutes) before punishing a member.
 * `onConfirm` gets the reason as typed and the minutes, none meaning no limit; the caller closes the dialog.
 */
export function ModerationDialog({
  member,
  name,
  src,
  kind,
  onCancel,
  onConfirm,
}: {
  member: Member;
  name: string;
  src: string | null;
  kind: Punishment;
  onCancel: () => void;
  onConfirm: (reason: string, minutes: number | undefined) => Promise<void>;
}) {
  const [reason, setReason] = useState('');
  const [duration, setDuration] = useState('');
  const [busy, setBusy] = useState(false);
  const timed = kind !== 'kick';
  const parsed = timed ? parseDuration(duration) : ({ ok: true, minutes: undefined } as const);
  const title = TITLES[kind];

  const confirm = async () => {
    if (!parsed.ok || busy) return;
    setBusy(true);
    try {
      await onConfirm(reason, parsed.minutes);
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal title={title} onClose={onCancel} width={440}>
      <div class="moderation" data-testid="moderation-dialog">
        <div class="moderation__who">
          <Avatar name={name} src={src} size={48} />
          <div>
            <div class="moderation__name">{name}</div>
            <div class="moderation__login">@{member.username}</div>
          </div>
        </div>
        <label class="field">
          <span class="field__label">ПРИЧИНА (ОПЦИОНАЛЬНО)</span>
          <textarea
            class="input moderation__reason"
            rows={2}
            maxLength={REASON_MAX}
            placeholder="Укажите причину наказания..."
            value={reason}
            onInput={(e) => setReason(e.currentTarget.value)}
          />
        </label>
        {timed && (
          <label class="field">
            <span class="field__label">СРОК (В МИНУТАХ, ПУСТО = БЕССРОЧНО)</span>
            <input
              // Plain text: a number field reads letters as empty, which would silently mean "no limit".
              type="text"
              inputMode="numeric"
              placeholder="Бессрочно"
              value={duration}
              aria-invalid={!parsed.ok}
              onInput={(e) => setDuration(e.currentTarget.value)}
            />
          </label>
        )}
        <div class="modal__actions">
          <button type="button" class="btn btn--ghost" onClick={onCancel}>
            Отмена
          </button>
          <button
            type="button"
            class={kind === 'mute' ? 'btn btn--primary' : 'btn btn--danger'}
            disabled={busy || !parsed.ok}
            onClick={() => void confirm()}
          >
            {title}
          </button>
        </div>
      </div>
    </Modal>
  );
}
