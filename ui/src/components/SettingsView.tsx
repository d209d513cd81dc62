// Settings: the firm profile and the intake line. For now: the heading and
// the firm's name.
import { useFrame } from '../frame/store';

export function SettingsView() {
  const { store } = useFrame();
  return (
    <article class="document-body settings-view">
      <h1>Settings</h1>
      <p class="meta">{store.firm.value.name}</p>
    </article>
  );
}
