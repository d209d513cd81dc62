// Help: the steps of the work, the keyboard and the guides. For now: the
// heading and the product line.
import { kProduct } from '../types';

export function HelpView() {
  return (
    <article class="document-body help-view">
      <h1>Help</h1>
      <p class="meta">
        {kProduct.name} · {kProduct.descriptor}
      </p>
    </article>
  );
}
