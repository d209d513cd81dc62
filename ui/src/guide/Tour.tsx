// The tour's dialog "Getting started": a gold frame around the current
// step's region and a card beside it. Lets the pointer through everywhere
// but on the card.
import { useEffect, useLayoutEffect, useState } from 'preact/hooks';

import { kTourSteps, regionSelector, tourPlacement, type Box, type TourPlacement } from './tour';

// The region's box when it is on screen: present, laid out, and at least
// partly inside the window.
function regionBox(selector: string): Box | null {
  const element = document.querySelector(selector);
  if (!element) return null;
  const rect = element.getBoundingClientRect();
  if (rect.width === 0 && rect.height === 0) return null;
  if (rect.bottom < 0 || rect.right < 0 || rect.top > window.innerHeight || rect.left > window.innerWidth) return null;
  return { left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom };
}

export function Tour({ onFinish }: { onFinish: () => void }) {
  const [index, setIndex] = useState(0);
  const [placement, setPlacement] = useState<TourPlacement | null>(null);
  const step = kTourSteps[index]!;
  const last = index === kTourSteps.length - 1;

  // Worked out when a step is shown, not again on resizing or scrolling.
  useLayoutEffect(() => {
    setPlacement(
      tourPlacement(regionBox(regionSelector(step.region)), { width: window.innerWidth, height: window.innerHeight }),
    );
  }, [index]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      onFinish();
    };
    // Captured, so that the tour takes an Escape before the layers below it.
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [onFinish]);

  return (
    <div class="tour" role="dialog" aria-label="Getting started" data-step={index + 1}>
      {placement?.frame && (
        <div
          class="tour-frame"
          style={{
            left: `${placement.frame.left}px`,
            top: `${placement.frame.top}px`,
            width: `${placement.frame.width}px`,
            height: `${placement.frame.height}px`,
          }}
        />
      )}
      {placement && (
        <section class="tour-card" style={{ left: `${placement.card.left}px`, top: `${placement.card.top}px` }}>
          <p class="tour-count">
            {index + 1} of {kTourSteps.length}
          </p>
          <h2 class="tour-title">{step.title}</h2>
          <p class="tour-text">{step.text}</p>
          <div class="tour-actions">
            <button type="button" class="button" onClick={onFinish}>
              Done
            </button>
            {!last && (
              <button type="button" class="button primary" onClick={() => setIndex(index + 1)}>
                Next
              </button>
            )}
          </div>
        </section>
      )}
    </div>
  );
}
