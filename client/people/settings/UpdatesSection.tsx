import { useState } from 'preact/hooks';
import type { CheckResult, DesktopUpdate } from '../../core/update/desktopUpdate';
import { UPDATE_TEXT } from '../../core/update/texts';
import { useDesktopUpdate } from '../../core/update/ui/context';

function resultMessage(result: CheckResult, error: string): string {
  switch (result) {
    case 'available':
      return UPDATE_TEXT.resultAvailable;
    case 'current':
      return UPDATE_TEXT.resultCurrent;
    case 'unsupported':
      return UPDATE_TEXT.resultUnsupported;
    case 'error':
      return error || UPDATE_TEXT.resultErrorFallback;
  }
}

/**
 * The settings section "Обновление": the installed version and the manual check, which shows the offer
 * even for a version declined before. Takes the update state from the surrounding `UpdateProvider`.
 */
export function UpdatesSection({ update: given }: { update?: DesktopUpdate | null }) {
  const fromContext = useDesktopUpdate();
  const update = given ?? fromContext;
  const [message, setMessage] = useState('');

  const supported = update?.supported ?? false;
  const checking = update?.checking.value ?? false;
  const installing = update?.installing.value ?? false;
  const version = update?.installedVersion.value ?? null;
  const percent = update?.progress.value?.percent ?? 0;

  const runCheck = async () => {
    setMessage('');
    const result = update ? await update.check(true) : 'unsupported';
    setMessage(resultMessage(result, update?.error.value ?? ''));
  };

  return (
    <div class="update-section">
      <h3 class="update-section__heading">{UPDATE_TEXT.sectionHeading}</h3>
      <div class="update-section__card">
        <strong class="update-section__version">
          {version ? UPDATE_TEXT.installedVersion(version) : UPDATE_TEXT.versionPending}
        </strong>
        <p class="update-section__hint">{supported ? UPDATE_TEXT.manualHint : UPDATE_TEXT.unavailableHere}</p>
        <button
          type="button"
          class="btn btn--primary"
          disabled={checking || installing || !supported}
          onClick={() => void runCheck()}
        >
          {checking ? UPDATE_TEXT.checkingButton : UPDATE_TEXT.checkButton}
        </button>
      </div>
      {installing && (
        <p class="update-section__progress">
          <span>{UPDATE_TEXT.downloading}</span> <span>{`${percent}%`}</span>
        </p>
      )}
      {message && (
        <p class="update-section__message" role="status">
          {message}
        </p>
      )}
    </div>
  );
}
