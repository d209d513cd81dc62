// Note numbers: each transcript line the document cites gets one number, in
// the order in which cited lines first occur; a line cited again keeps its
// number.
import { formatLongDate } from './dates';
import type { CiteList, Matter, SummaryPart } from './records';

export class NoteNumbers {
  private readonly numbers = new Map<number, number>();

  add(cite: CiteList | undefined): void {
    for (const line of cite ?? []) {
      if (!this.numbers.has(line)) this.numbers.set(line, this.numbers.size + 1);
    }
  }

  // A cite list as its distinct lines in its own order, each with its note number.
  of(cite: CiteList | undefined): Array<{ line: number; note: number }> {
    const seen = new Set<number>();
    const out: Array<{ line: number; note: number }> = [];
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

export interface Fact {
  label: string;
  value: string;
  cite: CiteList;
}

function unionOf(lists: Array<CiteList | undefined>): CiteList {
  return lists.flatMap((list) => list ?? []);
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
