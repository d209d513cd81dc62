import { describe, expect, it } from 'vitest';

import {
  beginningOf,
  callerFacts,
  documentNotes,
  kShortNoteList,
  NoteNumbers,
  noteRuns,
  type NoteRef,
} from './notes';
import type { Matter } from './records';

function matterWith(fields: Partial<Matter>): Matter {
  return {
    id: 'm1', firmId: 'firm', no: 'CV-2026-0001', title: 'T', createdAt: '', updatedAt: '', status: 'new',
    area: 'personal-injury', summary: '', facts: {}, parties: [], dates: [], deadlines: [],
    qualification: { decision: 'in', area: 'personal-injury', reason: '' }, escalations: [], conflicts: [],
    conflictCheckedAt: '', nextAction: { text: '', due: '', why: '' }, timeline: [], documents: [],
    intakes: [{ id: 'i', source: 'upload', startedAt: '', lines: [] }],
    ...fields,
  };
}

describe('note numbers', () => {
  it('numbers lines in order of first citation; a line cited again keeps its number', () => {
    const notes = new NoteNumbers();
    notes.add([4, 2]);
    notes.add([2, 7]);
    notes.add([4]);
    expect(notes.of([7, 4, 2])).toEqual([{ line: 7, note: 3 }, { line: 4, note: 1 }, { line: 2, note: 2 }]);
    expect(notes.lines()).toEqual([4, 2, 7]);
    // Repeats in one list are shown once; an uncited line has no number.
    expect(notes.of([2, 2, 99])).toEqual([{ line: 2, note: 2 }]);
  });

  it('counts the summary first, then the parties, then the caller facts', () => {
    const matter = matterWith({
      parties: [{ name: 'Dana', role: 'client', kind: 'person', cite: [2] }],
      facts: { locationCite: [9], location: 'Doral', phone: '786', phoneCite: [4] },
    });
    const notes = documentNotes(matter, [{ text: 'A.', cite: [5, 2] }, { text: 'B.', cite: [2] }]);
    expect(notes.lines()).toEqual([5, 2, 4, 9]);
  });

  it('leaves out the caller facts of a matter without an intake', () => {
    const matter = matterWith({ intakes: [], facts: { location: 'Doral', locationCite: [9] } });
    expect(documentNotes(matter, []).lines()).toEqual([]);
  });
});

describe('runs of note numbers', () => {
  // Notes written as numbers; each note's line is its number times ten, so
  // that a run's ends can be told from their lines.
  const refs = (...notes: number[]): NoteRef[] => notes.map((note) => ({ line: note * 10, note }));
  const shown = (notes: number[]) =>
    noteRuns(refs(...notes))
      .map(({ from, to }) => (from === to ? `${from.note}` : `${from.note}-${to.note}`))
      .join(',');
  const upTo = (n: number, from = 1) => Array.from({ length: n - from + 1 }, (_, i) => from + i);
  // Enough notes going down by two (never a run) to make any list long.
  const tail = Array.from({ length: kShortNoteList }, (_, i) => 90_000 - 2 * i);
  const long = (notes: number[], shown: string) => ({ notes: [...notes, ...tail], shown: `${shown},${tail.join(',')}` });

  const cases: Array<{ what: string; notes: number[]; shown: string }> = [
    { what: 'an empty list', notes: [], shown: '' },
    { what: 'a short list, even a consecutive one', notes: upTo(kShortNoteList), shown: upTo(kShortNoteList).join(',') },
    { what: 'one note past the short list', notes: upTo(kShortNoteList + 1), shown: `1-${kShortNoteList + 1}` },
    { what: 'a whole long call', notes: upTo(13_087), shown: '1-13087' },
    { what: 'runs between single notes', ...long([40, 1, 2, 3, 9, 5, 6, 7, 8, 12, 13, 20], '40,1-3,9,5-8,12,13,20') },
    { what: 'two in a row stay two', ...long([1, 2, 5, 6, 9, 10], '1,2,5,6,9,10') },
    { what: 'numbers going down are no run', ...long(upTo(12).reverse(), upTo(12).reverse().join(',')) },
    { what: 'a long run that does not start at 1', notes: [...upTo(500, 300), 2], shown: '300-500,2' },
  ];
  it.each(cases)('$what', ({ notes, shown: expected }) => {
    expect(shown(notes)).toBe(expected);
  });

  it('keeps the line of each end, so that both ends jump to their own line', () => {
    const [run] = noteRuns(refs(...upTo(kShortNoteList + 5, 5)));
    expect(run).toEqual({ from: { line: 50, note: 5 }, to: { line: (kShortNoteList + 5) * 10, note: kShortNoteList + 5 } });
  });
});

describe('the beginning of a long value', () => {
  const cases: Array<{ what: string; value: string; length: number; shown: string }> = [
    { what: 'a value that fits', value: 'I slipped.', length: 10, shown: 'I slipped.' },
    { what: 'cut after a whole word', value: 'the shelf came down on my arm', length: 12, shown: 'the shelf…' },
    { what: 'without the punctuation before the cut', value: 'it fell, then I fell', length: 9, shown: 'it fell…' },
    { what: 'a quoted value keeps its closing mark', value: '“the shelf came down”', length: 12, shown: '“the shelf…”' },
    { what: 'no space early enough: between characters', value: 'abcdefghij klm', length: 4, shown: 'abcd…' },
    { what: 'never between the halves of a pair', value: 'ab\u{1F64F}\u{1F64F} x', length: 3, shown: 'ab…' },
  ];
  it.each(cases)('$what', ({ value, length, shown }) => {
    expect(beginningOf(value, length)).toBe(shown);
  });
});

describe('what the caller told us', () => {
  it('keeps the order, drops empty values and words the special ones', () => {
    const matter = matterWith({
      facts: { email: 'a@b.c', emailUnconfirmed: true, narrative: 'I slipped', noTreatmentYet: true, treatment: 'x' },
      dates: [{ kind: 'incident', date: '2025-03-05', label: '', spoken: 'last Wednesday', cite: [3] }],
      parties: [
        { name: 'Ann', role: 'witness', kind: 'person', phone: '555', cite: [6] },
        { name: 'Bo', role: 'witness', kind: 'person', cite: [8] },
      ],
    });
    expect(callerFacts(matter).map((f) => [f.label, f.value])).toEqual([
      ['Email', 'a@b.c (to confirm)'],
      ['What happened', '“I slipped”'],
      ['When', 'Wednesday, March 5, 2025 (“last Wednesday”)'],
      ['Treatment', 'Not seen by a doctor yet.'],
      ['Witnesses', 'Ann, 555; Bo'],
      ['Other counsel', 'None mentioned.'],
    ]);
  });
});
