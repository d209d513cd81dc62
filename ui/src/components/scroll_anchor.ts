// Keeps the reader's place in a scroller whose content changes above what
// they look at, where the browser does not do it itself (WebKit has no
// scroll anchoring). The element at the top of the viewport is noted with
// its distance from the top; after a change, the scroll position moves so
// that it is there again. One place per scroller, whatever changed: a list
// that grows above the element keeps it in place as well as one below.
// Elements marked data-not-anchor (a windowed list's spacers, whose tops
// move as the items on the page change) are never taken.

interface Place {
  element: Element;
  offset: number;
  scrollTop: number;
}

const places = new WeakMap<HTMLElement, Place>();

const kSupported = typeof CSS !== 'undefined' && CSS.supports('overflow-anchor', 'auto');

// Whether the browser keeps the reader's place in this scroller itself.
export function browserAnchors(scroller: HTMLElement): boolean {
  return kSupported && getComputedStyle(scroller).overflowAnchor !== 'none';
}

// The element in the scroller nearest below the top of the viewport
// (`top`, in the window's coordinates), looked for down its middle.
function elementAtTop(scroller: HTMLElement, top: number, height: number): Element | null {
  const box = scroller.getBoundingClientRect();
  const x = box.left + box.width / 2;
  for (let y = Math.max(top, 0) + 1; y < top + height; y += 8) {
    const element = document.elementFromPoint(x, y);
    if (element && element !== scroller && scroller.contains(element) && !element.closest('[data-not-anchor]')) {
      return element;
    }
  }
  return null;
}

export function notePlace(scroller: HTMLElement, top: number, height: number): void {
  const element = elementAtTop(scroller, top, height);
  if (element) {
    places.set(scroller, { element, offset: element.getBoundingClientRect().top - top, scrollTop: scroller.scrollTop });
  } else {
    places.delete(scroller);
  }
}

// Moves the scroll position so that the element noted last is where it
// was, less what the reader has scrolled since (their scroll event may not
// have come yet), and notes the place again.
export function keepPlace(scroller: HTMLElement, top: number, height: number): void {
  const place = places.get(scroller);
  if (place?.element.isConnected) {
    const wanted = place.offset - (scroller.scrollTop - place.scrollTop);
    const shift = place.element.getBoundingClientRect().top - top - wanted;
    if (Math.abs(shift) >= 0.5) scroller.scrollTop += shift;
  }
  notePlace(scroller, top, height);
}
