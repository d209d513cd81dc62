// The new-intake dialog. For now: a sheet with its heading and a way out.
import { useEffect } from 'preact/hooks';

import { useFrame } from '../frame/store';

export function NewIntakeDialog() {
  const { actions } = useFrame();
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') actions.closeDialog();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [actions]);
  return (
    <div class="sheet-backdrop">
      <div class="sheet" role="dialog" aria-modal="true" aria-labelledby="new-intake-title">
        <h2 id="new-intake-title">Add a call</h2>
        <p class="meta">Adding a call by hand arrives in a later version of this screen.</p>
        <button type="button" class="button" onClick={() => actions.closeDialog()}>
          Close
        </button>
      </div>
    </div>
  );
}
