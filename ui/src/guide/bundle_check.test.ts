import { describe, expect, it } from 'vitest';

import { checkBundle, isMatch, problemsFirst, type BundleEntry } from './bundle_check';

const entry = (path: string, state: BundleEntry['state']): BundleEntry => ({ path, state, line: `${path}: ${state}` });

describe('checkBundle', () => {
  it('sends the file as the payload of verify_bundle', async () => {
    const calls: unknown[] = [];
    const report = { intact: true, verdict: 'Intact: all 1 file match the manifest.', entries: [] };
    const file = new Blob(['PK']);
    const answer = await checkBundle(async (command, args, payload) => {
      calls.push({ command, args, payload });
      return report;
    }, 'firm', file);
    expect(calls).toEqual([{ command: 'verify_bundle', args: { workspace: 'firm' }, payload: file }]);
    expect(answer).toBe(report);
  });
});

describe('problemsFirst', () => {
  it('puts what differs ahead of what matches, keeping the order of each', () => {
    const entries = [entry('a', 'ok'), entry('b', 'changed'), entry('c', 'ok'), entry('d', 'extra'), entry('m', 'manifest')];
    expect(problemsFirst(entries).map((e) => e.path)).toEqual(['b', 'd', 'a', 'c', 'm']);
    expect(entries.filter(isMatch).map((e) => e.path)).toEqual(['a', 'c', 'm']);
  });
});
