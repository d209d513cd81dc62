import { describe, expect, it } from 'vitest';

import { callerFacts, documentNotes, NoteNumbers } from './notes';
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
