import { render } from 'preact';
import { App } from './core/App';
import { persistentStore } from './core/platform/keyValueStore';
import { applyStoredAppearance } from './ui/appearance';
import './ui/styles/base.css';
import './ui/styles/shell.css';
import './ui/styles/update.css';

// The stored appearance goes on before anything is drawn, so the first paint has the user's theme.
applyStoredAppearance(persistentStore);

render(<App />, document.getElementById('app')!);
