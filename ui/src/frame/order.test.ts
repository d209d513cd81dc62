import { describe, expect, it } from 'vitest';

import { newestId, orderMatters } from './order';
import { summary } from './test_fixtures';

describe('orderMatters', () => {
  const a = summary('1', '2026-03-01T09:00:00.000Z');
  const b = summary('2', '2026-03-03T09:00:00.000Z');
  const c = summary('3', '2026-03-02T09:00:00.000Z');
  const d = summary('4', '2026-03-04T09:00:00.000Z');
  const ids = (list: { id: string }[]) => list.map((m) => m.id);

  it('puts the newest first by comparing the ISO texts', () => {
    expect(ids(orderMatters([a, b, c, d], new Set()))).toEqual(['4', '2', '3', '1']);
  });

  it('puts new matters first, each group newest first', () => {
    // A matter new since the last opening stands ahead of newer ones that are not.
    expect(ids(orderMatters([a, b, c, d], new Set(['1', '3'])))).toEqual(['3', '1', '4', '2']);
  });

  it('keeps store order for equal creation times and ignores ids it does not hold', () => {
    const e = summary('5', a.createdAt);
    expect(ids(orderMatters([a, e], new Set(['missing'])))).toEqual(['1', '5']);
  });

  it('compares texts, not dates', () => {
    // Seconds without milliseconds sort after the same second with them, as texts do.
    const plain = summary('6', '2026-03-01T09:00:00Z');
    expect(ids(orderMatters([a, plain], new Set()))).toEqual(['6', '1']);
  });

  it('finds the newest matter, or none', () => {
    expect(newestId([a, b, c])).toBe('2');
    expect(newestId([])).toBeNull();
  });
});
