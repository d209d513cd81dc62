// The selected matter's work panel in the inspector (status, next action,
// conflict check, deadlines). For now: the matter's number and status.
import type { MatterSummary } from '../types';

export function MatterPanel({ summary }: { summary: MatterSummary }) {
  return (
    <section class="card matter-panel">
      <h2>{summary.no}</h2>
      <p class="meta">{summary.status}</p>
    </section>
  );
}
