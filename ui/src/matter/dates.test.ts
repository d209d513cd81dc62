import { describe, expect, it } from 'vitest';

import { deadlineDays, documentWhen, formatCallClock, formatDate, formatLongDate, todayIn } from './dates';

describe('deadline day counts', () => {
  it('shows a count from 0 to 60 days ahead only', () => {
    const cases: Array<[string, number | null]> = [
      ['2026-06-12', 0],
      ['2026-06-13', 1],
      ['2026-08-11', 60],
      ['2026-08-12', null],
      ['2026-06-11', null],
    ];
    for (const [due, want] of cases) expect(deadlineDays('2026-06-12', due), due).toBe(want);
  });

  it('counts across a change of daylight saving time in whole days', () => {
    expect(deadlineDays('2026-03-01', '2026-03-15')).toBe(14);
  });

  it("takes today in the firm's zone", () => {
    // 02:30 UTC on June 13 is still June 12 in New York.
    expect(todayIn(new Date('2026-06-13T02:30:00Z'), 'America/New_York')).toBe('2026-06-12');
  });
});

describe('display formats', () => {
  it('writes days and clocks', () => {
    expect(formatLongDate('2025-03-05')).toBe('Wednesday, March 5, 2025');
    expect(formatDate('2025-02-30')).toBe('March 2, 2025');
    expect(formatCallClock(65.4)).toBe('1:05');
    expect(documentWhen('2026-06-12T13:05:00.000Z', 'America/New_York')).toBe('Friday, June 12, 9:05 AM');
  });
});
