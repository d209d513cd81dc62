// Whether the tour is finished, as a signal over the persistent setting, so
// that Help's "Show the tour again" brings it back at once.
import { signal } from '@preact/signals';

import { browserSettings, type SettingsStore } from '../frame/settings';
import { finishTour, isTourDone, resetTour } from './tour';

export interface TourState {
  done: ReturnType<typeof signal<boolean>>;
  finish(): void;
  reset(): void;
}

export function createTourState(settings: SettingsStore): TourState {
  const done = signal(isTourDone(settings));
  return {
    done,
    finish() {
      finishTour(settings);
      done.value = true;
    },
    reset() {
      resetTour(settings);
      done.value = false;
    },
  };
}

let shared: TourState | undefined;

// The page's one tour state, over the browser's settings.
export function tourState(): TourState {
  shared ??= createTourState(browserSettings());
  return shared;
}
