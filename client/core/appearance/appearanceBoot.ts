// Built on its own into a classic script that index.html loads synchronously in <head>: the stored theme
// and accent are on the root element before the browser can paint anything, so no frame shows the other
// theme. Module scripts run only after parsing, which is too late for that.
import { persistentStore } from '../platform/keyValueStore';
import { applyStoredAppearance } from './appearance';

applyStoredAppearance(persistentStore);
