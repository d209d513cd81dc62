// What search_matters and check_name answer (app/search.h). The page shows
// them and never works them out itself.

export type SearchField =
  | 'no'
  | 'title'
  | 'summary'
  | 'party'
  | 'phone'
  | 'email'
  | 'narrative'
  | 'location'
  | 'treatment'
  | 'policeReport'
  | 'priorCounsel'
  | 'callback'
  | 'incidentType'
  | 'injury'
  | 'note'
  | 'document'
  | 'transcript';

export interface SearchHit {
  matterId: string;
  no: string;
  title: string;
  field: SearchField | string;
  line?: number;
  speaker?: string;
  snippet: string;
  // [start, end) stretches of the snippet, counted in characters (code points).
  marks: Array<[number, number]>;
  exact?: boolean;
  // How a name the conflict check's comparisons matched differs from the one typed.
  basis?: string;
}

export interface SearchAnswer {
  query: string;
  hits: SearchHit[];
  // The query held no word or number to look for (only punctuation).
  nothingToSearch?: boolean;
}

export type LookUpSide = 'client' | 'other';

export interface LookUpRequest {
  name: string;
  company: boolean;
  side: LookUpSide;
  phone: string;
  email: string;
}

export interface LookUpMatch {
  matterId: string;
  no: string;
  title: string;
  matchedName: string;
  role: string;
  adverse: boolean;
  basis: string;
  score: number;
  reason: string;
}

export interface LookUpAnswer {
  party: { name: string; role: string; kind: string; phone?: string; email?: string };
  checked: number;
  matches: LookUpMatch[];
}
