import { useCallback } from 'preact/hooks';
import { Modal } from '../../../ui/Modal';
import type { DesktopUpdate } from '../desktopUpdate';
import { UPDATE_TEXT } from '../texts';

/** The window that offers a newer release, its notes and the download progress. */
export function UpdateOfferWindow({ update }: { update: DesktopUpdate }) {
  // A stable handler: the dialog re-binds Esc and refocuses itself whenever it changes, and progress
  // re-renders this window many times a second.
  const dismiss = useCallback(() => update.dismiss(), [update]);
  const offer = update.offer.value;
  if (!offer) return null;
  const installing = update.installing.value;
  const progress = update.progress.value;
  const error = update.error.value;
  const percent = progress?.percent ?? 0;

  return (
    <Modal title={UPDATE_TEXT.offerTitle} onClose={dismiss} width={420}>
      <div class="update-offer">
        <p class="update-offer__versions">
          <span>
            {UPDATE_TEXT.installedLabel}
            {offer.installedVersion}
          </span>
          <span>
            {UPDATE_TEXT.newLabel}
            <strong>{offer.version}</strong>
          </span>
        </p>
        {offer.notes.length > 0 && (
          <ul class="update-offer__notes">
            {offer.notes.map((note, i) => (
              <li key={i}>{note}</li>
            ))}
          </ul>
        )}
        {installing && progress && (
          <div class="update-progress">
            <div class="update-progress__label">
              <span>{UPDATE_TEXT.downloading}</span>
              <span>{`${percent}%`}</span>
            </div>
            <div class="update-progress__track" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
              <div class="update-progress__fill" style={{ width: `${percent}%` }} />
            </div>
          </div>
        )}
        <p class="modal__text update-offer__hint">{installing ? UPDATE_TEXT.hintInstalling : UPDATE_TEXT.hintBefore}</p>
        {error && (
          <p class="form-error" role="alert">
            {error}
          </p>
        )}
        <div class="modal__actions">
          <button type="button" class="btn btn--ghost" disabled={installing} onClick={dismiss}>
            {UPDATE_TEXT.dismiss}
          </button>
          <button type="button" class="btn btn--primary" disabled={installing} onClick={() => void update.install()}>
            {installing ? UPDATE_TEXT.updatingButton(percent) : UPDATE_TEXT.update}
          </button>
        </div>
      </div>
    </Modal>
  );
}
