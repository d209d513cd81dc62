// The interface's entry: keeps browser mode's command token, chooses the
// workspace, renders the frame and runs the first load.
import { render } from 'preact';

import { invoke } from './bridge/invoke';
import { keepToken } from './bridge/token';
import { App } from './components/App';
import { chooseWorkspace, createFrameActions } from './frame/actions';
import { browserSettings } from './frame/settings';
import { createStore } from './frame/store';
import './styles.css';

keepToken();

const settings = browserSettings();
const store = createStore(chooseWorkspace(window.location.hash, settings));
const documentRef: { current: HTMLElement | null } = { current: null };
const actions = createFrameActions(store, {
  invoke,
  settings,
  scrollDocumentTop: () => documentRef.current?.scrollTo({ top: 0 }),
  clearSampleFragment: () => {
    if (window.location.hash === '#sample') {
      history.replaceState(history.state, '', window.location.pathname + window.location.search);
    }
  },
});

window.addEventListener('hashchange', () => actions.followFragment(window.location.hash));

const root = document.getElementById('root');
if (root) render(<App frame={{ store, actions }} documentRef={documentRef} />, root);
void actions.load();
