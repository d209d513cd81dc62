import { signal } from '@preact/signals';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createNotices, kNoticeMs } from './notices';

describe('notices', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('clears a notice 3,200 ms after it was shown', () => {
    const area = signal<string | null>(null);
    createNotices(area).show('Flag cleared');
    vi.advanceTimersByTime(kNoticeMs - 1);
    expect(area.value).toBe('Flag cleared');
    vi.advanceTimersByTime(1);
    expect(area.value).toBeNull();
  });

  it('lets the first timer clear a second notice shown 2 seconds later', () => {
    const area = signal<string | null>(null);
    const notices = createNotices(area);
    notices.show('Flag cleared');
    vi.advanceTimersByTime(2000);
    notices.show('Intake complete');
    expect(area.value).toBe('Intake complete');
    vi.advanceTimersByTime(1199);
    expect(area.value).toBe('Intake complete');
    vi.advanceTimersByTime(1);
    expect(area.value).toBeNull();
    // The second timer finds nothing left to clear and shows nothing.
    vi.advanceTimersByTime(kNoticeMs);
    expect(area.value).toBeNull();
  });
});
