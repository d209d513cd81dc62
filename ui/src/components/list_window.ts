// The geometry of a long list of which only a window is on the page. Items
// are grouped in blocks of a fixed count; a block that has been on the page
// has its measured height, any other one the height it would have at the
// average measured so far. The list's offsets (from its top edge) come from
// these heights, so that the space above and below the window can stand in
// for the items that are not there.

export class ListHeights {
  readonly blocks: number;
  private readonly measured: Float64Array;
  private perItem = 0;
  private tops: Float64Array | null = null;

  // `fallback`: the height of an item until one has been measured.
  constructor(
    readonly count: number,
    readonly blockSize: number,
    private readonly fallback: number,
  ) {
    this.blocks = Math.ceil(count / blockSize);
    this.measured = new Float64Array(this.blocks).fill(NaN);
  }

  itemsIn(block: number): number {
    return Math.min(this.blockSize, this.count - block * this.blockSize);
  }

  blockOf(index: number): number {
    return Math.floor(index / this.blockSize);
  }

  // Records what blocks measured on the page. The first blocks measured
  // after a clear set the height that the others are given until they are
  // measured: kept from then on, so that measuring one block never moves
  // the blocks that are not on the page.
  measure(heights: Array<{ block: number; height: number }>): void {
    let sum = 0;
    let items = 0;
    for (const { block, height } of heights) {
      this.measured[block] = height;
      sum += height;
      items += this.itemsIn(block);
    }
    if (this.perItem === 0 && items > 0) this.perItem = sum / items;
    this.tops = null;
  }

  // Forgets every measurement (the list's width changed, so lines wrap anew).
  clear(): void {
    this.measured.fill(NaN);
    this.perItem = 0;
    this.tops = null;
  }

  isMeasured(block: number): boolean {
    return !Number.isNaN(this.measured[block]);
  }

  // The first block from `from` on (wrapping round) not measured yet, or -1.
  nextUnmeasured(from: number): number {
    for (let i = 0; i < this.blocks; ++i) {
      const block = (from + i) % this.blocks;
      if (!this.isMeasured(block)) return block;
    }
    return -1;
  }

  height(block: number): number {
    const known = this.measured[block];
    return Number.isNaN(known) ? this.itemsIn(block) * (this.perItem || this.fallback) : known;
  }

  // The offset of a block's top; top(blocks) is the list's whole height.
  top(block: number): number {
    if (!this.tops) {
      this.tops = new Float64Array(this.blocks + 1);
      for (let b = 0; b < this.blocks; ++b) this.tops[b + 1] = this.tops[b] + this.height(b);
    }
    return this.tops[Math.max(0, Math.min(block, this.blocks))];
  }

  total(): number {
    return this.top(this.blocks);
  }

  // The block that holds an offset, the first or last one beyond the ends.
  blockAt(offset: number): number {
    let low = 0;
    let high = this.blocks - 1;
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (this.top(middle) <= offset) low = middle;
      else high = middle - 1;
    }
    return low;
  }

  // The blocks that meet the offsets from `from` to `to`, as first and last.
  span(from: number, to: number): { first: number; last: number } {
    return { first: this.blockAt(from), last: this.blockAt(Math.max(from, to)) };
  }
}
