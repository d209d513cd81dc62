// The interface's entry: keeps browser mode's command token, chooses the
// workspace, starts the first load, renders the frame and then watches the
// workspace for changes made elsewhere.
import { render } from 'preact';

import { invoke } from './bridge/invoke';
import { keepToken } from './bridge/token';
import { App } from './components/App';
import { chooseWorkspace, createFrameActions } from './frame/actions';
import { browserSettings } from './frame/settings';
import { createStore, type Frame } from './frame/store';
import { reloadOpenMatter } from './matter/state';
import './styles.css';

keepToken();

const settings = browserSettings();
const store = createStore(chooseWorkspace(window.location.hash, settings));
const documentRef: { current: HTMLElement | null } = { current: null };
const actions = createFrameActions(store, {
  invoke,
  settings,
  scrollDocumentTop: () => {
    const region = documentRef.current;
    if (!region) return;
    region.scrollTo({ top: 0 });
    // In the one-column layout the page scrolls as a whole: bring the top of
    // the region back into the window when it has been scrolled past.
    if (region.getBoundingClientRect().top < 0) region.scrollIntoView({ block: 'start' });
  },
  clearSampleFragment: () => {
    if (window.location.hash === '#sample') {
      history.replaceState(history.state, '', window.location.pathname + window.location.search);
    }
  },
  afterRefresh: () => void reloadOpenMatter(frame),
});
const frame: Frame = { store, actions };

window.addEventListener('hashchange', () => actions.followFragment(window.location.hash));

// The first load is asked for before the first render: the shell opens the
// workspace while the page renders the frame around it.
void actions.load();
const root = document.getElementById('root');
if (root) render(<App frame={frame} documentRef={documentRef} />, root);
actions.watchChanges();
