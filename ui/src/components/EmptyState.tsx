// The empty state: shown for the view "matter" when no matter is selected.
import { useFrame } from '../frame/store';

export function EmptyState() {
  const { actions } = useFrame();
  return (
    <section class="empty">
      <h1>Every call, a matter file.</h1>
      <p class="meta">Calls the intake line answers arrive here by morning. You can also add a call yourself.</p>
      <button type="button" class="start" onClick={() => actions.openDialog()}>
        Start your first matter.
      </button>
      <a href="#sample">See a sample workspace</a>
    </section>
  );
}
