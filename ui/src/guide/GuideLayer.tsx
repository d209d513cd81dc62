// The first-run guide's layer over the frame: the window's keyboard shortcuts
// and the tour, shown while the frame is ready, the tour is not finished and
// the view is "matter".
import { useEffect } from 'preact/hooks';

import { kSearchFieldId } from '../components/SearchField';
import { useFrame } from '../frame/store';
import { shortcutFor } from './shortcuts';
import { Tour } from './Tour';
import { tourState } from './tour_state';
import './guide.css';

export function GuideLayer() {
  const { store, actions } = useFrame();
  const tour = tourState();

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const shortcut = shortcutFor(event);
      if (shortcut === 'add') {
        event.preventDefault();
        actions.openDialog();
      } else if (shortcut === 'help') {
        event.preventDefault();
        actions.setView('help');
      } else if (shortcut === 'search') {
        event.preventDefault();
        document.getElementById(kSearchFieldId)?.focus();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [actions]);

  const shown = store.ready.value && !tour.done.value && store.view.value === 'matter';
  return shown ? <Tour onFinish={tour.finish} /> : null;
}
