// The header bar: brand, workspace selector, the search field, "Check a
// name", "Add a call", "Help", "Settings".
import { useFrame } from '../frame/store';
import { searchState } from '../search/state';
import type { WorkspaceName } from '../types';
import { SearchField } from './SearchField';

export function Header() {
  const { store, actions } = useFrame();
  const workspace = store.workspace.value;
  const view = store.view.value;
  const firmLabel = workspace === 'firm' ? store.firm.value.name : 'Your firm';

  return (
    <header class="header">
      <button type="button" class="brand" aria-label="Calvero" onClick={() => actions.setView('matter')}>
        <img src="/brand/calvero-mark-transparent.svg" alt="" width={26} height={26} />
        <span class="wordmark" aria-hidden="true">Calvero</span>
      </button>
      <label class="visually-hidden" for="workspace-select">Workspace</label>
      <select
        id="workspace-select"
        class="workspace-select"
        title={workspace === 'firm' ? firmLabel : 'Sample workspace'}
        value={workspace}
        onChange={(event) => actions.switchWorkspace((event.currentTarget as HTMLSelectElement).value as WorkspaceName)}
      >
        <option value="firm">{firmLabel}</option>
        <option value="sample">Sample workspace</option>
      </select>
      {workspace === 'sample' && <span class="tag">Synthetic records</span>}
      <span class="gap" />
      <SearchField />
      <button type="button" class="button" onClick={() => (searchState(store).lookUpOpen.value = true)}>
        Check a name
      </button>
      <button type="button" class="button primary" data-tour="add" onClick={() => actions.openDialog()}>
        Add a call
      </button>
      <button type="button" class="button" aria-pressed={view === 'help'} onClick={() => actions.toggleView('help')}>
        Help
      </button>
      <button
        type="button"
        class="button"
        aria-pressed={view === 'settings'}
        onClick={() => actions.toggleView('settings')}
      >
        Settings
      </button>
    </header>
  );
}
