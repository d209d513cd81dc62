// Help's "Check an exported bundle": the chosen file goes to the core's
// verify_bundle as a payload, and its report comes back to be shown line by
// line. Every judgement (what matches, what differs, the verdict) is the
// core's; the page only shows it.
import type { InvokeFn } from '../frame/actions';

export type EntryState = 'ok' | 'changed' | 'missing' | 'extra' | 'damaged' | 'twice' | 'unchecked' | 'manifest';

export interface BundleEntry {
  path: string;
  state: EntryState;
  line: string;
}

export interface BundleReport {
  intact: boolean;
  verdict: string;
  entries: BundleEntry[];
}

export async function checkBundle(invoke: InvokeFn, workspace: string, file: Blob): Promise<BundleReport> {
  return (await invoke('verify_bundle', { workspace }, file)) as BundleReport;
}

// The entries that need the reader's attention first, then the rest, each
// group in the report's order.
export function problemsFirst(entries: readonly BundleEntry[]): BundleEntry[] {
  const fine = (e: BundleEntry) => e.state === 'ok' || e.state === 'manifest';
  return [...entries.filter((e) => !fine(e)), ...entries.filter(fine)];
}

// Whether an entry's line reads as a match.
export function isMatch(entry: BundleEntry): boolean {
  return entry.state === 'ok' || entry.state === 'manifest';
}
