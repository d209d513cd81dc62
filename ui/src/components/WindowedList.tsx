// A numbered list too long to put on the page whole (the lines and notes of
// a long call): only the items near the viewport are elements, and a spacer
// above and below them stands in for the others at their measured or
// estimated heights, so that the scroll bar, the keyboard and the wheel move
// through the whole list as if it were there. Each item says its place in
// the whole (aria-posinset, aria-setsize, given by `item`); the spacers are
// hidden from assistive technology.
//
// The items are put on the page a block at a time. While the browser is
// idle, the blocks not on the page are measured off the page, a few at a
// time, so that the list soon has its true height: the scroll bar then
// stays still and End goes to the very end. When blocks above the
// top of the viewport take the place of an estimate with their real height,
// what the reader looks at must stay where it is: the browser's scroll
// anchoring does that where it has it (it also moves the target of a smooth
// scroll under way, which a script cannot); elsewhere (WebKit)
// scroll_anchor.ts does.
import { render, type VNode } from 'preact';
import { useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';

import { ListHeights } from './list_window';
import { browserAnchors, keepPlace, notePlace } from './scroll_anchor';

const kBlockSize = 32;
// The height of an item before any has been measured.
const kFirstGuess = 32;
// Beyond each edge of the viewport, at least this much of the list (or one
// viewport's height, if more) is on the page, so that scrolling never shows
// an empty stretch before the next items arrive.
const kLeastMargin = 600;

// Blocks measured off the page in one go, and how long the measuring may go
// on before the browser has its turn again (input waits for it).
const kProbeBlocks = 4;
const kProbeMillis = 12;

interface Span {
  heights: ListHeights;
  first: number;
  last: number;
}

interface Viewport {
  scroller: HTMLElement;
  top: number;
  height: number;
}

// The element that scrolls the list: the nearest ancestor that scrolls its
// overflow, or the page itself (the narrow layout scrolls the page).
function viewportOf(list: HTMLElement): Viewport {
  for (let node = list.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') {
      return { scroller: node, top: node.getBoundingClientRect().top + node.clientTop, height: node.clientHeight };
    }
  }
  const page = (document.scrollingElement ?? document.documentElement) as HTMLElement;
  return { scroller: page, top: 0, height: page.clientHeight };
}

function marginOf(view: Viewport): number {
  return Math.max(kLeastMargin, view.height);
}

// Runs work when the browser is idle (or soon, where it cannot tell);
// returns what cancels it.
function whenIdle(work: (deadline?: IdleDeadline) => void): () => void {
  if (typeof requestIdleCallback === 'function') {
    const id = requestIdleCallback(work, { timeout: 1000 });
    return () => cancelIdleCallback(id);
  }
  const id = setTimeout(work, 40);
  return () => clearTimeout(id);
}

// The spacers' heights: the blocks before and after those on the page.
function spacersOf({ heights, first, last }: Span): [number, number] {
  return [heights.top(first), heights.total() - heights.top(last + 1)];
}

export function WindowedList(props: {
  class: string;
  count: number;
  // The items' elements, each an <li> keyed by its index.
  item: (index: number) => VNode;
  // Receives the function that puts an item on the page and scrolls it to
  // the middle of the viewport; null when the list leaves the page. Read
  // when the list comes on the page.
  onReveal?: (reveal: ((index: number) => void) | null) => void;
}) {
  const { count, item, onReveal } = props;
  const listRef = useRef<HTMLOListElement>(null);
  const probeRef = useRef<HTMLDivElement>(null);
  const heights = useMemo(() => new ListHeights(count, kBlockSize, kFirstGuess), [count]);
  const [state, setSpan] = useState<Span>({ heights, first: 0, last: 0 });
  const span: Span = state.heights === heights ? state : { heights, first: 0, last: 0 };

  // What the handlers below share between renders.
  const live = useRef({
    span,
    spacers: [0, 0] as [number, number],
    // The list's width and height when it was last measured.
    width: -1,
    total: -1,
    // Whether the viewport was at the end of what scrolls, and where the
    // scroll position was, when they were last noted.
    atEnd: false,
    scrollTop: 0,
    reveal: null as number | null,
    item,
    // The next block to measure off the page, and what cancels the wait.
    probeFrom: 0,
    idle: null as (() => void) | null,
  }).current;
  live.span = span;
  live.item = item;

  const handlers = useMemo(() => {
    live.width = -1;
    // The items on the page, between the two spacers.
    const itemAt = (list: HTMLElement, index: number): Element | undefined => {
      const at = index - live.span.first * kBlockSize + 1;
      return at >= 1 && at < list.children.length - 1 ? list.children[at] : undefined;
    };

    // The blocks that should be on the page for the viewport as it is, or
    // null when the current ones will do (or the list is far out of view).
    const wanted = (list: HTMLElement, view: Viewport): Span | null => {
      const { first, last } = live.span;
      const total = heights.total();
      const margin = marginOf(view);
      const from = view.top - list.getBoundingClientRect().top;
      const to = from + view.height;
      if (to + margin < 0 || from - margin > total) return null;
      const needed = heights.span(Math.max(0, from - margin / 2), Math.min(total, to + margin / 2));
      if (needed.first >= first && needed.last <= last) return null;
      return { heights, ...heights.span(Math.max(0, from - margin), Math.min(total, to + margin)) };
    };

    // Notes where the reader is: at the end of what scrolls or not, and,
    // where the browser does not keep their place, what is at the top.
    const capture = (view: Viewport) => {
      const { scroller } = view;
      live.scrollTop = scroller.scrollTop;
      live.atEnd = scroller.scrollTop > 0 && scroller.scrollTop + view.height >= scroller.scrollHeight - 1;
      if (!browserAnchors(scroller)) notePlace(scroller, view.top, view.height);
    };

    const follow = () => {
      const list = listRef.current;
      if (!list) return;
      const view = viewportOf(list);
      capture(view);
      const next = wanted(list, view);
      if (next) setSpan(next);
    };

    // Measures the blocks on the page. Their heights never enter the
    // spacers (which stand for the blocks not on the page), so the spacers
    // the list was rendered with still hold, unless this was the first
    // measurement since the heights were cleared: then they are put right
    // here at once, and in the next render. Returns whether they were.
    const measure = (list: HTMLElement): boolean => {
      if (list.clientWidth !== live.width) {
        heights.clear();
        live.width = list.clientWidth;
        live.probeFrom = live.span.first;
        schedule();
      }
      const { first, last } = live.span;
      const measured: Array<{ block: number; height: number }> = [];
      for (let block = first; block <= last; ++block) {
        const start = itemAt(list, block * kBlockSize);
        if (!start) break;
        const next = itemAt(list, (block + 1) * kBlockSize);
        const end = next
          ? next.getBoundingClientRect().top
          : list.children[list.children.length - 2].getBoundingClientRect().bottom;
        measured.push({ block, height: end - start.getBoundingClientRect().top });
      }
      heights.measure(measured);
      live.total = heights.total();
      const [above, below] = spacersOf(live.span);
      if (Math.abs(above - live.spacers[0]) < 0.5 && Math.abs(below - live.spacers[1]) < 0.5) return false;
      (list.firstElementChild as HTMLElement).style.height = `${above}px`;
      (list.lastElementChild as HTMLElement).style.height = `${below}px`;
      live.spacers = [above, below];
      return true;
    };

    // The viewport is at the end of what scrolls: where the reader left it,
    // or where the browser put it when the content above grew shorter.
    const stillAtEnd = (scroller: HTMLElement) =>
      Math.abs(scroller.scrollTop - live.scrollTop) < 1 ||
      scroller.scrollTop >= scroller.scrollHeight - scroller.clientHeight - 1;

    // After every render and resize: measure, then keep the reader's place
    // (or scroll to the item asked for), then see whether more is needed.
    const settle = () => {
      const list = listRef.current;
      if (!list) return;
      if (measure(list)) setSpan({ ...live.span });
      let view = viewportOf(list);
      const { scroller } = view;
      if (live.reveal !== null) {
        const target = itemAt(list, live.reveal);
        live.reveal = null;
        if (target) {
          const box = target.getBoundingClientRect();
          scroller.scrollTop += box.top - view.top - (view.height - box.height) / 2;
        }
      } else if (live.atEnd && stillAtEnd(scroller)) {
        scroller.scrollTop = scroller.scrollHeight;
      } else if (!browserAnchors(scroller)) {
        keepPlace(scroller, view.top, view.height);
      }
      view = viewportOf(list);
      capture(view);
      const next = wanted(list, view);
      if (next) setSpan(next);
    };

    // Measures a few blocks not on the page in a hidden copy of the list,
    // then takes them out again (their items hold the same ids as those of
    // the list). Returns whether there were any.
    const probe = (list: HTMLElement, box: HTMLElement): boolean => {
      const start = heights.nextUnmeasured(live.probeFrom);
      if (start < 0) return false;
      let end = start;
      while (end + 1 < Math.min(heights.blocks, start + kProbeBlocks) && !heights.isMeasured(end + 1)) ++end;
      const items: VNode[] = [];
      const last = Math.min(count, (end + 1) * kBlockSize);
      for (let index = start * kBlockSize; index < last; ++index) items.push(live.item(index));
      box.style.width = `${list.getBoundingClientRect().width}px`;
      render(<ol class={props.class}>{items}</ol>, box);
      const shown = box.firstElementChild!.children;
      const measured: Array<{ block: number; height: number }> = [];
      for (let block = start; block <= end; ++block) {
        const top = shown[(block - start) * kBlockSize].getBoundingClientRect().top;
        const next = shown[(block + 1 - start) * kBlockSize];
        const bottom = next ? next.getBoundingClientRect().top : shown[shown.length - 1].getBoundingClientRect().bottom;
        measured.push({ block, height: bottom - top });
      }
      render(null, box);
      heights.measure(measured);
      live.probeFrom = end + 1;
      return true;
    };

    // Measures blocks off the page while the browser stays idle, then puts
    // the new heights in the spacers.
    const probeWhileIdle = (deadline?: IdleDeadline) => {
      live.idle = null;
      const list = listRef.current;
      const box = probeRef.current;
      if (!list || !box || list.clientWidth !== live.width) return;
      const started = performance.now();
      let any = false;
      do {
        if (!probe(list, box)) break;
        any = true;
      } while (deadline && deadline.timeRemaining() > 4 && performance.now() - started < kProbeMillis);
      if (any) {
        setSpan({ ...live.span });
        schedule();
      }
    };

    function schedule() {
      if (live.idle === null) live.idle = whenIdle(probeWhileIdle);
    }

    const stop = () => {
      live.idle?.();
      live.idle = null;
    };

    const reveal = (index: number) => {
      const list = listRef.current;
      if (!list || index < 0 || index >= count) return;
      const view = viewportOf(list);
      const block = heights.blockOf(index);
      const margin = marginOf(view) + view.height / 2;
      live.reveal = index;
      setSpan({ heights, ...heights.span(heights.top(block) - margin, heights.top(block + 1) + margin) });
    };

    return { follow, settle, reveal, schedule, stop };
  }, [heights]);

  useLayoutEffect(handlers.settle);

  useLayoutEffect(() => {
    const list = listRef.current!;
    const onScroll = (event: Event) => {
      const target = event.target;
      if (target === document || (target instanceof Node && target.contains(list))) handlers.follow();
    };
    document.addEventListener('scroll', onScroll, { capture: true, passive: true });
    // A new window size: settled at once, from where the reader was before
    // the lines wrapped anew (noting the top of the viewport again here would
    // take the reflowed page for the reader's place).
    window.addEventListener('resize', handlers.settle);
    // A new width wraps the lines anew, and late fonts change their height:
    // measured again in the next frame (measuring inside the observer's
    // callback would resize what it observes).
    let frame = 0;
    const resized = new ResizeObserver(([entry]) => {
      const height = entry?.contentRect.height ?? live.total;
      if (list.clientWidth === live.width && Math.abs(height - live.total) < 0.5) return;
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(handlers.settle);
    });
    resized.observe(list);
    handlers.schedule();
    onReveal?.(handlers.reveal);
    return () => {
      document.removeEventListener('scroll', onScroll, { capture: true });
      window.removeEventListener('resize', handlers.settle);
      resized.disconnect();
      cancelAnimationFrame(frame);
      handlers.stop();
      onReveal?.(null);
    };
  }, [handlers]);

  const shown: VNode[] = [];
  const end = Math.min(count, (span.last + 1) * kBlockSize);
  for (let index = span.first * kBlockSize; index < end; ++index) shown.push(item(index));
  // The spacers are rendered with the items, so that the list is never laid
  // out with the new items and the old spacers (the browser would move or
  // clamp the scroll position for a list that is briefly too short).
  live.spacers = spacersOf(span);
  return (
    <>
      <ol class={props.class} ref={listRef} data-windowed="">
        <li key="above" class="list-spacer" aria-hidden="true" data-not-anchor="" style={{ height: `${live.spacers[0]}px` }} />
        {shown}
        <li key="below" class="list-spacer" aria-hidden="true" data-not-anchor="" style={{ height: `${live.spacers[1]}px` }} />
      </ol>
      <div class="list-probe" ref={probeRef} aria-hidden="true" />
    </>
  );
}
