// Built on its own into a classic script that index.html loads synchronously in <head>, before anything is drawn:
// the stored theme and accent are on the root element before the browser can paint, so no frame shows the other
// theme (module scripts run only after parsing, which is too late for that); and with a stored session the signed-in
// shell's files are asked for at once, beside the entry module rather than after it has run.
import { persistentStore } from '../platform/keyValueStore';
import { applyStoredAppearance } from '../appearance/appearance';
import { TOKEN_KEY } from '../session/tokenKey';
import { preloadSignedInCode, signedInCodeOf } from './signedInPreload';

applyStoredAppearance(persistentStore);
preloadSignedInCode(document, persistentStore, TOKEN_KEY, signedInCodeOf(document.currentScript));
