import { Icon } from '../../ui/icons/Icon';
import { VOICE_TEXTS, recordingLabel } from './voiceRecording';
import './voice.css';

/** Takes the composer row's place while a voice message is recorded. */
export function VoiceRecordingBar({ seconds, onCancel, onSend }: { seconds: number; onCancel: () => void; onSend: () => void }) {
  return (
    <div class="composer voice-bar" data-testid="voice-recording">
      <button type="button" class="composer__icon" aria-label={VOICE_TEXTS.cancel} title={VOICE_TEXTS.cancel} onClick={onCancel}>
        <Icon name="trash" size={20} />
      </button>
      <span class="voice-bar__dot" aria-hidden="true" />
      <span class="voice-bar__time" role="status">
        {recordingLabel(seconds)}
      </span>
      <button type="button" class="btn btn--primary composer__send" aria-label={VOICE_TEXTS.send} title={VOICE_TEXTS.send} onClick={onSend}>
        <Icon name="check" />
      </button>
    </div>
  );
}
