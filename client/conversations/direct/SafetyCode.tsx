import { KEY_TEXTS } from './keyTexts';

/** The safety code section of the information panel: the code to compare and the action that confirms it. */
export function SafetyCode({ code, verified, onVerify }: { code: string; verified: boolean; onVerify: () => void }) {
  if (!code) return null;
  return (
    <section class="safety-code" data-testid="safety-code-section">
      <h3 class="materials__title">{KEY_TEXTS.title}</h3>
      <p class="safety-code__hint">{KEY_TEXTS.hint}</p>
      <code class="safety-code__digits" data-testid="safety-code">
        {code}
      </code>
      {verified ? (
        <span class="safety-code__verified" data-testid="key-verified">
          ✓ {KEY_TEXTS.verified}
        </span>
      ) : (
        <button type="button" class="btn" onClick={onVerify}>
          {KEY_TEXTS.confirm}
        </button>
      )}
    </section>
  );
}

/** Shown in the conversation when the service hands out another key for the peer than the one first seen. */
export function KeyChangeNotice({ name, onShowCode, onAccept }: { name: string; onShowCode: () => void; onAccept: () => void }) {
  return (
    <div class="key-change" role="alert" data-testid="key-change-notice">
      <span>{KEY_TEXTS.changed(name)}</span>
      <span class="key-change__actions">
        <button type="button" class="btn" onClick={onShowCode}>
          {KEY_TEXTS.showCode}
        </button>
        <button type="button" class="btn" onClick={onAccept}>
          {KEY_TEXTS.accept}
        </button>
      </span>
    </div>
  );
}
