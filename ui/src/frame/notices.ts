// Short notices: one line at the bottom of the window. Showing a notice
// replaces the text and starts its own 3,200 ms timer; a timer that runs out
// clears whatever notice is showing then, so a notice shown soon after
// another is cut short by the first one's timer.
import type { Signal } from '@preact/signals';

export const kNoticeMs = 3200;

export interface Notices {
  show(text: string): void;
}

export function createNotices(area: Signal<string | null>): Notices {
  return {
    show(text) {
      area.value = text;
      setTimeout(() => {
        area.value = null;
      }, kNoticeMs);
    },
  };
}
