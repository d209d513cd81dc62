import { describe, expect, it } from 'vitest';

import { groupHits, hitCount, placeLabel, scoreLabel } from './labels';

describe('placeLabel', () => {
  it.each([
    [{ field: 'transcript', line: 12, speaker: 'caller' }, 'Transcript line 12 · caller'],
    [{ field: 'transcript', line: 3, speaker: 'agent' }, 'Transcript line 3 · intake line'],
    [{ field: 'party' }, 'Party'],
    [{ field: 'party', basis: 'fuzzy' }, 'Party · similar spelling'],
    [{ field: 'party', basis: 'nickname' }, 'Party · same given name'],
    [{ field: 'narrative' }, 'What happened'],
    [{ field: 'no' }, 'Matter number'],
    [{ field: 'somethingNew' }, 'somethingNew'],
  ])('%j is %j', (hit, label) => {
    expect(placeLabel(hit)).toBe(label);
  });
});

describe('hitCount', () => {
  it.each([
    [['a'], '1 match'],
    [['a', 'a'], '2 matches'],
    [['a', 'b', 'a'], '3 matches in 2 matters'],
  ])('%j', (ids, text) => {
    expect(hitCount(ids.map((matterId) => ({ matterId })))).toBe(text);
  });
});

describe('scoreLabel', () => {
  it.each([
    [1, '1.00'],
    [0.92, '0.92'],
    [0.975, '0.97'],
  ])('%d', (score, text) => {
    expect(scoreLabel(score)).toBe(text);
  });
});

describe('groupHits', () => {
  it('keeps the matters in the order of their best hit', () => {
    const hit = (matterId: string, snippet: string) => ({
      matterId, no: `CV-${matterId}`, title: `Matter ${matterId}`, field: 'party', snippet, marks: [],
    });
    const groups = groupHits([hit('b', '1'), hit('a', '2'), hit('b', '3'), hit('c', '4'), hit('a', '5')]);
    expect(groups.map((g) => [g.matterId, g.hits.map((h) => h.snippet)])).toEqual([
      ['b', ['1', '3']],
      ['a', ['2', '5']],
      ['c', ['4']],
    ]);
    expect(groups[0]).toMatchObject({ no: 'CV-b', title: 'Matter b' });
  });
});
