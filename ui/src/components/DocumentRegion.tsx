// The document region: nothing until the frame is ready; then Help, Settings,
// the selected matter's document or the empty state.
import type { Ref } from 'preact';

import { useFrame } from '../frame/store';
import { EmptyState } from './EmptyState';
import { HelpView } from './HelpView';
import { MatterView } from './MatterView';
import { SettingsView } from './SettingsView';

function Content() {
  const { store } = useFrame();
  if (!store.ready.value) {
    const failure = store.loadFailure.value;
    return failure ? <p class="load-failure">{failure}</p> : null;
  }
  switch (store.view.value) {
    case 'help':
      return <HelpView />;
    case 'settings':
      return <SettingsView />;
    case 'matter': {
      const matter = store.selectedMatter.value;
      return matter ? <MatterView key={matter.id} summary={matter} /> : <EmptyState />;
    }
  }
}

export function DocumentRegion({ regionRef }: { regionRef: Ref<HTMLElement> }) {
  return (
    <main class="document" ref={regionRef}>
      <Content />
    </main>
  );
}
