// The tour: five cards that point at the regions of the frame one after
// another. Whether it has been finished is a small persistent setting shared
// by both workspaces; the card's place is worked out once per step.
import type { SettingsStore } from '../frame/settings';

export const kTourSetting = 'veltrix.calvero.coachmarks.v1';
export const kTourDone = 'done';

// The regions a card can point at. "next" and "deadlines" have no step yet.
export type TourRegion = 'rail' | 'add' | 'summary' | 'conflicts' | 'complete' | 'next' | 'deadlines';

export interface TourStep {
  region: TourRegion;
  title: string;
  text: string;
}

export const kTourSteps: readonly TourStep[] = [
  {
    region: 'rail',
    title: 'Every matter, newest first',
    text: 'Calls the intake line answered overnight land at the top, marked new since you last looked.',
  },
  {
    region: 'add',
    title: 'Add a call',
    text: 'A call that came in somewhere else? Add its recording and transcript and Calvero builds the matter file.',
  },
  {
    region: 'summary',
    title: 'A document, not a form',
    text: 'Each fact carries a small number. Click it to see the exact line of the call it came from.',
  },
  {
    region: 'conflicts',
    title: 'Conflicts are flagged, never decided',
    text: 'Every party is checked against every matter the firm has. You clear or confirm each flag.',
  },
  {
    region: 'complete',
    title: 'Intake complete, then export',
    text: "Mark intake complete when you're satisfied. Export the whole matter as a bundle any time.",
  },
];

// The element of a region carries data-tour="{region}".
export function regionSelector(region: TourRegion): string {
  return `[data-tour="${region}"]`;
}

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface Viewport {
  width: number;
  height: number;
}

export interface TourPlacement {
  // The frame drawn around the region, 4 pixels outside its box; none when
  // the region is not on screen.
  frame: { left: number; top: number; width: number; height: number } | null;
  card: { left: number; top: number };
}

export const kCardWidth = 320;
const kFrameOutset = 4;

export function tourPlacement(box: Box | null, viewport: Viewport): TourPlacement {
  if (!box) {
    return {
      frame: null,
      card: { left: viewport.width / 2 - kCardWidth / 2, top: viewport.height / 2 - 80 },
    };
  }
  return {
    frame: {
      left: box.left - kFrameOutset,
      top: box.top - kFrameOutset,
      width: box.right - box.left + 2 * kFrameOutset,
      height: box.bottom - box.top + 2 * kFrameOutset,
    },
    card: {
      left: Math.max(12, Math.min(box.left, viewport.width - 340)),
      top: Math.min(box.bottom + 10, viewport.height - 190),
    },
  };
}

// A setting that cannot be read counts as not finished (the store says so).
export function isTourDone(settings: SettingsStore): boolean {
  return settings.get(kTourSetting) === kTourDone;
}

export function finishTour(settings: SettingsStore): void {
  settings.set(kTourSetting, kTourDone);
}

export function resetTour(settings: SettingsStore): void {
  settings.remove(kTourSetting);
}
