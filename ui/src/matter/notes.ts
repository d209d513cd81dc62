// Note numbers: each transcript line the document cites gets one number, in
// the order in which cited lines first occur; a line cited again keeps its
// number.
import { formatLongDate } from './dates';
import type { CiteList, Matter, SummaryPart } from './records';

export interface NoteRef {
  line: number;
  note: number;
}

export class NoteNumbers {
  private readonly numbers = new Map<number, number>();

  add(cite: CiteList | undefined): void {
    for (const line of cite ?? []) {
      if (!this.numbers.has(line)) this.numbers.set(line, this.numbers.size + 1);
    }
  }

  // A cite list as its distinct lines in its own order, each with its note number.
  of(cite: CiteList | undefined): NoteRef[] {
    const seen = new Set<number>();
    const out: NoteRef[] = [];
    for (const line of cite ?? []) {
      const note = this.numbers.get(line);
      if (seen.has(line) || note === undefined) continue;
      seen.add(line);
      out.push({ line, note });
    }
    return out;
  }

  // The cited lines in note order.
  lines(): number[] {
    return [...this.numbers.keys()];
  }
}

// A run of note numbers as shown: one note (from === to) or the two ends of
// consecutive numbers, each end leading to its own line.
export interface NoteRun {
  from: NoteRef;
  to: NoteRef;
}

// Up to this many notes are shown one by one, as a reader expects of a
// sentence with its sources (a long answer gives a few dozen, which wrap).
export const kShortNoteList = 100;
// In a longer list, this many consecutive numbers or more become a range:
// a sentence that rests on every answer of a long call would otherwise
// carry thousands of numbers.
export const kShortestRange = 3;

// The runs of a list of notes in its own order: a run is numbers that go up
// by one at each step (7, 8, 9); anything else stays as single notes.
export function noteRuns(list: NoteRef[]): NoteRun[] {
  if (list.length <= kShortNoteList) return list.map((ref) => ({ from: ref, to: ref }));
  const runs: NoteRun[] = [];
  for (let start = 0; start < list.length; ) {
    let end = start;
    while (end + 1 < list.length && list[end + 1].note === list[end].note + 1) ++end;
    if (end - start + 1 >= kShortestRange) {
      runs.push({ from: list[start], to: list[end] });
    } else {
      for (let i = start; i <= end; ++i) runs.push({ from: list[i], to: list[i] });
    }
    start = end + 1;
  }
  return runs;
}

export interface Fact {
  label: string;
  value: string;
  cite: CiteList;
}

function unionOf(lists: Array<CiteList | undefined>): CiteList {
  return lists.flatMap((list) => list ?? []);
}

// A value longer than this (a caller's account that goes on for an hour) is
// shown by its beginning until the reader asks for the rest: laying out a
// megabyte of text holds the page for most of a second.
export const kLongValue = 20_000;
export const kShownOfLongValue = 1_200;

// The beginning of a long value: cut after a whole word (or, with no space
// early enough, between two characters), with an ellipsis, which stands
// inside the closing quotation mark of a quoted value.
export function beginningOf(value: string, length = kShownOfLongValue): string {
  if (value.length <= length) return value;
  let cut = value.lastIndexOf(' ', length);
  if (cut <= 0) {
    cut = length;
    const code = value.charCodeAt(cut - 1);
    if (code >= 0xd800 && code <= 0xdbff) --cut;  // the first half of a pair
  }
  const head = value.slice(0, cut).replace(/[\s,;:.]+$/u, '');
  return value.endsWith('”') ? `${head}…”` : `${head}…`;
}

// What the caller told us, in the document's order, without empty values.
export function callerFacts(matter: Matter): Fact[] {
  const f = matter.facts ?? {};
  const incidents = (matter.dates ?? []).filter((d) => d.kind === 'incident');
  const witnesses = (matter.parties ?? []).filter((p) => p.role === 'witness');
  const facts: Fact[] = [
    { label: 'Phone', value: f.phone ?? '', cite: f.phoneCite ?? [] },
    {
      label: 'Email',
      value: f.email ? f.email + (f.emailUnconfirmed ? ' (to confirm)' : '') : '',
      cite: f.emailCite ?? [],
    },
    { label: 'What happened', value: f.narrative ? `“${f.narrative}”` : '', cite: f.narrativeCite ?? [] },
    { label: 'Where', value: f.location ?? '', cite: f.locationCite ?? [] },
    {
      label: 'When',
      value: incidents.map((d) => `${formatLongDate(d.date)} (“${d.spoken}”)`).join('; '),
      cite: incidents[0]?.cite ?? [],
    },
    {
      label: 'Injuries',
      value: (f.injuries ?? []).map((i) => i.text).join(' '),
      cite: unionOf((f.injuries ?? []).map((i) => i.cite)),
    },
    {
      label: 'Treatment',
      value: f.noTreatmentYet ? 'Not seen by a doctor yet.' : (f.treatment ?? ''),
      cite: f.treatmentCite ?? [],
    },
    { label: 'Police report', value: f.policeReport ?? '', cite: f.policeReportCite ?? [] },
    {
      label: 'Witnesses',
      value: witnesses.map((w) => (w.phone ? `${w.name}, ${w.phone}` : w.name)).join('; '),
      cite: unionOf(witnesses.map((w) => w.cite)),
    },
    { label: 'Other counsel', value: f.priorCounsel ?? 'None mentioned.', cite: f.priorCounselCite ?? [] },
    { label: 'Best time to call', value: f.callback ?? '', cite: f.callbackCite ?? [] },
  ];
  return facts.filter((fact) => fact.value !== '');
}

// The numbers of a matter's document: summary first, then the parties, then
// (with an intake) the caller's facts.
export function documentNotes(matter: Matter, summaryParts: SummaryPart[]): NoteNumbers {
  const notes = new NoteNumbers();
  for (const part of summaryParts) notes.add(part.cite);
  for (const party of matter.parties ?? []) notes.add(party.cite);
  if ((matter.intakes ?? []).length > 0) {
    for (const fact of callerFacts(matter)) notes.add(fact.cite);
  }
  return notes;
}
