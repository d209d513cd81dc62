// The footer line: the sample workspace's tag and the brand line.
import { useFrame } from '../frame/store';
import { kProduct } from '../types';

export function Footer() {
  const { store } = useFrame();
  return (
    <footer class="footer">
      {store.workspace.value === 'sample' && <span class="tag">Synthetic records</span>}
      <span class="brand-line">{kProduct.brandLine}</span>
    </footer>
  );
}
