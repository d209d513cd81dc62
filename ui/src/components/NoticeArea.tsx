// The notice area: one short line in a dark box at the bottom centre, and
// above it, while the workspace cannot be reached, the line that says so.
import { useFrame } from '../frame/store';

export function NoticeArea() {
  const { store } = useFrame();
  const text = store.notice.value;
  const connection = store.connection.value;
  return (
    <div aria-live="polite" role="status" class="notice-area">
      {connection && <div class="notice connection-notice">{connection}</div>}
      {text && <div class="notice">{text}</div>}
    </div>
  );
}
