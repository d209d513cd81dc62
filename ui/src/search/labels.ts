// The words the page shows for where a search hit was found and how a name
// matched, and for the matches of a name look-up.
import type { SearchHit } from './records';

const kFieldLabels: Record<string, string> = {
  no: 'Matter number',
  title: 'Title',
  summary: 'Summary',
  party: 'Party',
  phone: 'Phone',
  email: 'Email',
  narrative: 'What happened',
  location: 'Where',
  treatment: 'Treatment',
  policeReport: 'Police report',
  priorCounsel: 'Other counsel',
  callback: 'Best time to call',
  incidentType: 'Incident',
  injury: 'Injuries',
  note: 'Note',
  document: 'Document',
};

const kBasisLabels: Record<string, string> = {
  nickname: 'same given name',
  fuzzy: 'similar spelling',
  name: 'same name',
  company: 'same company',
};

// "Transcript line 12 · caller", "Party · similar spelling", "Phone".
export function placeLabel(hit: Pick<SearchHit, 'field' | 'line' | 'speaker' | 'basis'>): string {
  let label: string;
  if (hit.field === 'transcript') {
    label = `Transcript line ${hit.line ?? '?'}`;
    if (hit.speaker) label += hit.speaker === 'agent' ? ' · intake line' : ' · caller';
  } else {
    label = kFieldLabels[hit.field] ?? hit.field;
  }
  if (hit.basis) label += ` · ${kBasisLabels[hit.basis] ?? hit.basis}`;
  return label;
}

// "1 match", "3 matches in 2 matters".
export function hitCount(hits: ReadonlyArray<Pick<SearchHit, 'matterId'>>): string {
  const matters = new Set(hits.map((h) => h.matterId)).size;
  const places = `${hits.length} ${hits.length === 1 ? 'match' : 'matches'}`;
  return matters > 1 ? `${places} in ${matters} matters` : places;
}

// The score as the conflict check gives it, with two decimals.
export function scoreLabel(score: number): string {
  return score.toFixed(2);
}

export interface HitGroup {
  matterId: string;
  no: string;
  title: string;
  hits: SearchHit[];
}

// The hits under their matters, the matters in the order of their best hit
// and each matter's hits in their own order.
export function groupHits(hits: ReadonlyArray<SearchHit>): HitGroup[] {
  const groups = new Map<string, HitGroup>();
  for (const hit of hits) {
    let group = groups.get(hit.matterId);
    if (!group) {
      group = { matterId: hit.matterId, no: hit.no, title: hit.title, hits: [] };
      groups.set(hit.matterId, group);
    }
    group.hits.push(hit);
  }
  return [...groups.values()];
}
