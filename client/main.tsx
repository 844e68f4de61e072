import { render } from 'preact';
import { App } from './app/App';
import { installExternalLinks, invoke, isHost } from './core/host';
import { persistentStore } from './core/platform/keyValueStore';
import { applyStoredAppearance } from './core/appearance/appearance';
import { createSoundPlayer, primeOnFirstGesture } from './ui/notificationSoundPlayer';
import { setNotificationSoundPlayer } from './core/store/notificationSound';
import { ringtone } from './calls/ringtone/ringtone';
import './ui/styles/base.css';
import './ui/widgets.css';
import './ui/styles/update.css';

// A built page has already applied the stored appearance from a script in <head> (core/appearance/appearanceBoot.ts);
// only the development server, which has no such script, applies it here. Applying it twice would pay the accent's
// colour work and the root's restyle twice on the way to the first screen.
if (import.meta.env.DEV) applyStoredAppearance(persistentStore);

// Inside the desktop host, web links of other origins open in the system browser, not in the window.
if (isHost()) installExternalLinks(window, (command, args) => invoke(command, args));

// The notification sound and the ringtone may only play after the page has had a user gesture; both are primed at the first one.
const sound = createSoundPlayer();
setNotificationSoundPlayer(sound.play);
primeOnFirstGesture([sound, ringtone], window);

render(<App />, document.getElementById('app')!);
