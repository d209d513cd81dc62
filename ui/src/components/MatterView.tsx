// The matter document of the selected matter. For now it shows the matter's
// title and number from its list entry; the full document fetches the whole
// matter with get_matter.
import type { MatterSummary } from '../types';

export function MatterView({ summary }: { summary: MatterSummary }) {
  return (
    <article class="document-body matter-view">
      <h1>{summary.title}</h1>
      <p class="meta">{summary.no}</p>
    </article>
  );
}
