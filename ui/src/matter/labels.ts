// The labels the matter view shows for stored ids.

export const kAreaLabels: Record<string, string> = {
  'personal-injury': 'Personal injury',
  family: 'Family law',
  criminal: 'Criminal defense',
  immigration: 'Immigration',
  employment: 'Employment',
  estate: 'Estates & probate',
  bankruptcy: 'Bankruptcy',
  'real-estate': 'Real estate',
  other: 'Other',
};

export const kStatuses: ReadonlyArray<readonly [string, string]> = [
  ['new', 'New'],
  ['intake-complete', 'Intake complete'],
  ['consult-scheduled', 'Consultation scheduled'],
  ['engaged', 'Engaged'],
  ['referred', 'Referred out'],
  ['declined', 'Declined'],
  ['closed', 'Closed'],
];

export const kPipeline = ['new', 'intake-complete', 'consult-scheduled', 'engaged'];

export function areaLabel(area: string): string {
  return kAreaLabels[area] ?? area;
}

export function statusLabel(status: string): string {
  return kStatuses.find(([id]) => id === status)?.[1] ?? status;
}

export function decisionLabel(decision: string): string {
  if (decision === 'in') return 'In.';
  if (decision === 'refer') return 'Refer.';
  return 'Not a prospect.';
}
