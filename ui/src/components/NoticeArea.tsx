// The notice area: one short line in a dark box at the bottom centre.
import { useFrame } from '../frame/store';

export function NoticeArea() {
  const { store } = useFrame();
  const text = store.notice.value;
  return (
    <div aria-live="polite" role="status" class="notice-area">
      {text && <div class="notice">{text}</div>}
    </div>
  );
}
