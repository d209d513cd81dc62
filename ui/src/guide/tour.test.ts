import { describe, expect, it } from 'vitest';

import { memorySettings } from '../frame/settings';
import { kTourSetting, kTourSteps, tourPlacement } from './tour';
import { createTourState } from './tour_state';

const viewport = { width: 1440, height: 900 };

describe('tourPlacement', () => {
  it('frames a region 4 pixels outside its box and puts the card under it', () => {
    const placed = tourPlacement({ left: 0, top: 52, right: 248, bottom: 872 }, viewport);
    expect(placed.frame).toEqual({ left: -4, top: 48, width: 256, height: 828 });
    // The bottom of a tall region pushes the card up to 190 pixels above the window's bottom.
    expect(placed.card).toEqual({ left: 12, top: 710 });
  });

  it('keeps the card inside the window on the right', () => {
    const placed = tourPlacement({ left: 1300, top: 10, right: 1400, bottom: 42 }, viewport);
    expect(placed.card).toEqual({ left: 1100, top: 52 });
    const middle = tourPlacement({ left: 500, top: 100, right: 700, bottom: 200 }, viewport);
    expect(middle.card).toEqual({ left: 500, top: 210 });
  });

  it('centres the card without a frame when the region is not on screen', () => {
    expect(tourPlacement(null, viewport)).toEqual({ frame: null, card: { left: 560, top: 370 } });
    expect(tourPlacement(null, { width: 1024, height: 680 }).card).toEqual({ left: 352, top: 260 });
  });
});

describe('tour state', () => {
  it('has five steps pointing at the frame regions in order', () => {
    expect(kTourSteps.map((s) => s.region)).toEqual(['rail', 'add', 'summary', 'conflicts', 'complete']);
  });

  it('finishes for good and comes back when reset', () => {
    const settings = memorySettings();
    const first = createTourState(settings);
    expect(first.done.value).toBe(false);
    first.finish();
    expect(settings.values.get(kTourSetting)).toBe('done');
    expect(createTourState(settings).done.value).toBe(true);
    first.reset();
    expect(first.done.value).toBe(false);
    expect(settings.values.has(kTourSetting)).toBe(false);
  });

  it('counts any other value, or an unreadable setting, as not finished', () => {
    expect(createTourState(memorySettings({ [kTourSetting]: 'yes' })).done.value).toBe(false);
    const unreadable = { get: () => null, set: () => {}, remove: () => {} };
    expect(createTourState(unreadable).done.value).toBe(false);
  });
});
