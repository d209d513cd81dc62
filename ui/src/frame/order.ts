// The order of the matter list: newest first by "createdAt" (the ISO texts
// compared as texts), with the matters of the new set taken out and placed
// first in that same order.
import type { MatterSummary } from '../types';

export function byNewestFirst(a: MatterSummary, b: MatterSummary): number {
  if (a.createdAt === b.createdAt) return 0;
  return a.createdAt > b.createdAt ? -1 : 1;
}

export function orderMatters(matters: readonly MatterSummary[], newSet: ReadonlySet<string>): MatterSummary[] {
  const sorted = [...matters].sort(byNewestFirst);  // stable: ties keep store order
  return [...sorted.filter((m) => newSet.has(m.id)), ...sorted.filter((m) => !newSet.has(m.id))];
}

// The id of the newest matter by "createdAt", or null for an empty list.
export function newestId(matters: readonly MatterSummary[]): string | null {
  let newest: MatterSummary | null = null;
  for (const matter of matters) {
    if (!newest || matter.createdAt > newest.createdAt) newest = matter;
  }
  return newest?.id ?? null;
}
