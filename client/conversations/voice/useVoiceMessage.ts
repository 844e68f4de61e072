import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { UploadQueue } from '../../widgets/attachments';
import type { ChatMessage, OutgoingMessage } from '../view/messageRules';
import { VOICE_TEXTS, VoiceRecorder, browserSeams, type RecordingSeams, type RecordingState } from './voiceRecording';

export interface VoiceMessageDeps<M extends ChatMessage> {
  /** Where the file goes up; none where voice messages are not offered. */
  uploads: UploadQueue | null;
  /** Sends the message; answers whether the service took it. */
  send: (out: OutgoingMessage) => Promise<boolean>;
  /** The reply target now; the one at the start of a recording is the one the voice message answers. */
  replyTo: M | null;
  /** Clears the reply target when it is still this one (another chosen while recording stays). */
  clearReply: (answered: M) => void;
  /** Whether files are encrypted now (the conversation's encryption is active); read when a recording starts. */
  encrypted: () => boolean;
  /** Changes when the conversation does: a recording in progress is then thrown away. */
  owner: unknown;
  seams?: RecordingSeams;
}

/** The composer's voice messages: the recording, then encryption, upload and the message itself. */
export function useVoiceMessage<M extends ChatMessage>(deps: VoiceMessageDeps<M>) {
  const [state, setState] = useState<RecordingState>({ recording: false, seconds: 0 });
  const [sending, setSending] = useState(false);
  const latest = useRef(deps);
  latest.current = deps;
  const recorder = useMemo(() => new VoiceRecorder(setState, deps.seams ?? browserSeams), [deps.owner]);
  // Leaving the screen (or the conversation) stops the microphone and the timer.
  useEffect(() => () => recorder.dispose(), [recorder]);

  const start = async () => {
    const d = latest.current;
    const uploads = d.uploads;
    if (!uploads) return;
    uploads.error.value = '';
    // What the message answers and whether it is encrypted are fixed now, not when it goes out.
    const replyTo = d.replyTo;
    const encrypt = d.encrypted();
    const result = await recorder.start((file) => void deliver(file, replyTo, encrypt));
    if (result === 'denied') uploads.error.value = VOICE_TEXTS.micDenied;
  };

  const deliver = async (file: File, replyTo: M | null, encrypt: boolean) => {
    const uploads = latest.current.uploads;
    if (!uploads) return;
    setSending(true);
    try {
      const ready = await uploads.uploadOne(file, encrypt);
      if (replyTo) latest.current.clearReply(replyTo);
      const sent = await latest.current.send({ text: '', replyTo, attachment: ready.attachment, fileKey: ready.fileKey });
      // The upload went; the message did not. The user sees the voice message's own failure, not the generic one.
      if (!sent) uploads.error.value = VOICE_TEXTS.failed;
    } catch {
      uploads.error.value = VOICE_TEXTS.failed;
    } finally {
      setSending(false);
    }
  };

  return {
    available: deps.uploads !== null,
    recording: state.recording,
    seconds: state.seconds,
    sending,
    start: () => void start(),
    finish: () => recorder.finish(),
    cancel: () => recorder.cancel(),
  };
}

export type VoiceMessage = ReturnType<typeof useVoiceMessage>;
