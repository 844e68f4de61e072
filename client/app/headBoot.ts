// Built on its own into a classic script that index.html loads synchronously in <head>: the stored theme
// and accent are on the root element before the browser can paint anything, so no frame shows the other
// theme. Module scripts run only after parsing, which is too late for that; for the same reason the signed-in
// shell's files are asked for here, when a session is stored.
import { persistentStore } from '../core/platform/keyValueStore';
import { applyStoredAppearance } from '../core/appearance/appearance';
import { preloadShellWhenSignedIn } from '../core/session/shellPreload';

applyStoredAppearance(persistentStore);
preloadShellWhenSignedIn(document, persistentStore);
