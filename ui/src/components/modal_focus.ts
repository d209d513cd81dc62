// Keyboard focus for a modal sheet: focus moves into the sheet when it opens,
// Tab and Shift+Tab go round its controls without leaving it, and when it
// closes focus goes back to whatever had it before (the button that opened
// the sheet, most often).
import { useEffect } from 'preact/hooks';

const kFocusable = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
].join(',');

function focusables(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(kFocusable)).filter(
    (element) => element.getClientRects().length > 0 && element.tabIndex >= 0);
}

// `sheet` must be able to take focus itself (tabIndex -1) for the moments
// when it holds no control, such as while a build plays its progress.
export function useModalFocus(sheet: { current: HTMLElement | null }): void {
  useEffect(() => {
    const root = sheet.current;
    if (!root) return undefined;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    (focusables(root)[0] ?? root).focus();

    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Tab' || event.defaultPrevented) return;
      const items = focusables(root);
      const first = items[0];
      const last = items[items.length - 1];
      const active = document.activeElement;
      if (!first || !last) {
        event.preventDefault();
        root.focus();
      } else if (event.shiftKey && (active === first || active === root || !root.contains(active))) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && (active === last || !root.contains(active))) {
        event.preventDefault();
        first.focus();
      }
    };
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('keydown', onKey);
      if (opener?.isConnected) opener.focus();
    };
  }, [sheet]);
}
