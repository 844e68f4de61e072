import { CallBarOrNotice, VoiceRoomBar } from './CallBars';
import { CallScreen } from './CallScreen';
import { IncomingAlert } from './IncomingAlert';
import './callScreen.css';

/** Everything of calls that floats over the signed-in screens, in stacking order; each piece decides if it shows. */
export function CallOverlays() {
  return (
    <>
      <VoiceRoomBar />
      <CallBarOrNotice />
      <CallScreen />
      <IncomingAlert />
    </>
  );
}
