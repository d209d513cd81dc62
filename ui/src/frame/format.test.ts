import { describe, expect, it } from 'vitest';

import { kDefaultFirm } from '../types';
import { detailLine, formatClock12, workspaceLine } from './format';
import { summary } from './test_fixtures';

const kZone = 'America/New_York';

describe('formatClock12', () => {
  it.each([
    [0, 5, '12:05 AM'],
    [8, 30, '8:30 AM'],
    [12, 0, '12:00 PM'],
    [23, 59, '11:59 PM'],
  ])('%i:%i is %s', (hour, minute, text) => {
    expect(formatClock12(hour, minute)).toBe(text);
  });
});

describe('detailLine', () => {
  // 2026-09-02 10:00 in New York.
  const now = new Date('2026-09-02T14:00:00.000Z');
  const cases: Array<[string, Parameters<typeof summary>[2], string]> = [
    ['a call today shows only the time',
      { firstCallAt: '2026-09-02T12:30:00.000Z' }, 'CV-2026-0001 · 8:30 AM'],
    ['a call yesterday shows month and day as well',
      { firstCallAt: '2026-09-01T12:30:00.000Z' }, 'CV-2026-0001 · Sep 1, 8:30 AM'],
    // 01:30 UTC on the 2nd is still the 1st in New York.
    ['the day is the firm zone\'s day',
      { firstCallAt: '2026-09-02T01:30:00.000Z' }, 'CV-2026-0001 · Sep 1, 9:30 PM'],
    ['one open flag', { firstCallAt: '2026-09-02T12:30:00.000Z', openConflicts: 1 },
      'CV-2026-0001 · 8:30 AM · 1 conflict flag'],
    ['several open flags and urgent', { firstCallAt: '2026-09-02T12:30:00.000Z', openConflicts: 3, urgent: true },
      'CV-2026-0001 · 8:30 AM · 3 conflict flags · urgent'],
  ];
  it.each(cases)('%s', (_name, extra, line) => {
    expect(detailLine(summary('1', '2026-09-01T00:00:00.000Z', extra), kZone, now)).toBe(line);
  });

  it('shows the creation date in the computer\'s zone for a matter without a call', () => {
    // Midday UTC is the same date in every zone a test machine runs in.
    const line = detailLine(summary('1', '2025-11-04T12:00:00.000Z'), kZone, now);
    expect(line).toBe('CV-2026-0001 · Nov 4, 2025');
  });

  it('falls back to the computer\'s zone for an unknown firm zone', () => {
    const line = detailLine(summary('1', 'x', { firstCallAt: '2026-09-02T12:30:00.000Z' }), 'Not/AZone', now);
    expect(line).toMatch(/^CV-2026-0001 · (Sep \d, )?\d{1,2}:30 [AP]M$/);
  });
});

describe('workspaceLine', () => {
  it('keeps the plural words and names the connection', () => {
    expect(workspaceLine(kDefaultFirm, 1)).toBe('1 matters · 4 practice areas · intake line not connected');
    expect(workspaceLine({ ...kDefaultFirm, areas: ['family'], hasSecret: true }, 0)).toBe(
      '0 matters · 1 practice areas · intake line connected',
    );
  });
});
