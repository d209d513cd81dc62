// The inspector: the selected matter's work panel, or the workspace card.
import { workspaceLine } from '../frame/format';
import { useFrame } from '../frame/store';
import { MatterPanel } from './MatterPanel';

export function Inspector() {
  const { store } = useFrame();
  const matter = store.view.value === 'matter' ? store.selectedMatter.value : null;
  const firm = store.firm.value;
  return (
    <aside class="inspector" aria-label="Matter details">
      {matter ? (
        <MatterPanel key={matter.id} summary={matter} />
      ) : (
        <section class="card workspace-card">
          <h2>{store.workspace.value === 'sample' ? 'Sample workspace' : firm.name}</h2>
          <p class="meta">{workspaceLine(firm, store.matters.value.length)}</p>
        </section>
      )}
    </aside>
  );
}
