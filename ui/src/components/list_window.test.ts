import { describe, expect, it } from 'vitest';

import { ListHeights } from './list_window';

// 10 items in blocks of 4: blocks 0 and 1 hold 4 items, block 2 the last 2.
const fresh = () => new ListHeights(10, 4, 20);

describe('the heights of a windowed list', () => {
  it('gives every block its items at the first guess until one is measured', () => {
    const heights = fresh();
    expect([heights.blocks, heights.height(0), heights.height(2), heights.total()]).toEqual([3, 80, 40, 200]);
  });

  it('keeps the height per item of the first measurement for the blocks not measured since', () => {
    const heights = fresh();
    heights.measure([{ block: 1, height: 120 }]);  // 30 an item
    expect([heights.height(0), heights.height(1), heights.height(2)]).toEqual([120, 120, 60]);
    // A later, taller block changes only itself, so that measuring never
    // moves the blocks that are not on the page.
    heights.measure([{ block: 0, height: 400 }]);
    expect([heights.height(0), heights.height(1), heights.height(2), heights.top(2), heights.total()]).toEqual([
      400, 120, 60, 520, 580,
    ]);
  });

  it('forgets every measurement when cleared, and guesses again from the next', () => {
    const heights = fresh();
    heights.measure([{ block: 0, height: 400 }]);
    heights.clear();
    expect(heights.total()).toBe(200);
    heights.measure([{ block: 2, height: 20 }]);  // 10 an item
    expect(heights.total()).toBe(100);
    expect(heights.nextUnmeasured(2)).toBe(0);
  });

  it('finds the blocks that meet a stretch of the list, the end blocks beyond its ends', () => {
    const heights = fresh();
    heights.measure([{ block: 0, height: 80 }, { block: 1, height: 160 }]);  // tops 0, 80, 240; total 280
    const cases: Array<[number, number, { first: number; last: number }]> = [
      [0, 10, { first: 0, last: 0 }],
      [79, 80, { first: 0, last: 1 }],
      [100, 239, { first: 1, last: 1 }],
      [100, 500, { first: 1, last: 2 }],
      [-50, -10, { first: 0, last: 0 }],
      [900, 950, { first: 2, last: 2 }],
      [120, 60, { first: 1, last: 1 }],  // a backward stretch is its start
    ];
    for (const [from, to, span] of cases) expect(heights.span(from, to), `${from}..${to}`).toEqual(span);
  });

  it('goes through the blocks not measured yet from a given one, round to the start', () => {
    const heights = fresh();
    heights.measure([{ block: 1, height: 80 }]);
    expect([heights.nextUnmeasured(1), heights.nextUnmeasured(0)]).toEqual([2, 0]);
    heights.measure([{ block: 2, height: 40 }, { block: 0, height: 80 }]);
    expect(heights.nextUnmeasured(0)).toBe(-1);
    expect(heights.blockOf(9)).toBe(2);
  });
});
