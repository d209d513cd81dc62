// The matter record as the command table sends it, for display only: the
// page never builds or edits one, every change goes back through a command.
import type { MatterSummary } from '../types';

export type CiteList = number[];

export interface TranscriptLine {
  speaker: string;
  text: string;
  t?: number;
  n: number;
}

export interface RecordingFile {
  name: string;
  type: string;
  size: number;
  blobKey: string;
}

export interface Intake {
  id: string;
  source: string;
  startedAt: string;
  callerNumber?: string;
  durationSecs?: number;
  lines: TranscriptLine[];
  recordingFile?: RecordingFile;
  recordingUrl?: string;
}

export interface Injury {
  text: string;
  severity: string;
  cite: CiteList;
}

export interface IntakeFacts {
  phone?: string;
  phoneCite?: CiteList;
  email?: string;
  emailCite?: CiteList;
  emailUnconfirmed?: boolean;
  narrative?: string;
  narrativeCite?: CiteList;
  location?: string;
  locationCite?: CiteList;
  injuries?: Injury[];
  treatment?: string;
  treatmentCite?: CiteList;
  noTreatmentYet?: boolean;
  policeReport?: string;
  policeReportCite?: CiteList;
  priorCounsel?: string;
  priorCounselCite?: CiteList;
  callback?: string;
  callbackCite?: CiteList;
}

export interface Party {
  id?: string;
  name: string;
  role: string;
  kind: string;
  phone?: string;
  email?: string;
  note?: string;
  cite?: CiteList;
}

export interface DateMention {
  kind: string;
  date: string;
  label: string;
  spoken: string;
  cite: CiteList;
}

export interface Deadline {
  id: string;
  title: string;
  due: string;
  basis: string;
  rule: string;
  ruleId: string;
  sourceLine: CiteList;
}

export interface ConflictResolution {
  state: string;
  note: string;
  by: string;
  at: string;
}

export interface ConflictFlag {
  id: string;
  newParty: string;
  newRole: string;
  matchedName: string;
  matchedRole: string;
  matterId: string;
  matterNo: string;
  matterTitle: string;
  reason: string;
  adverse?: boolean;
  resolution?: ConflictResolution;
}

export interface Escalation {
  level: string;
  reason: string;
}

export interface Qualification {
  decision: string;
  area: string;
  reason: string;
}

export interface NextAction {
  text: string;
  due: string;
  why: string;
}

export interface SummaryPart {
  text: string;
  cite: CiteList;
}

export interface TimelineEntry {
  id: string;
  at: string;
  kind: string;
  title: string;
  detail?: string;
  // Who made the entry, when a person did.
  by?: string;
}

export interface MatterDocument {
  id: string;
  name: string;
  type: string;
  size: number;
  blobKey: string;
  addedAt: string;
  kind: string;
}

export interface Matter {
  id: string;
  firmId: string;
  no: string;
  title: string;
  createdAt: string;
  updatedAt: string;
  status: string;
  area: string;
  summary: string;
  facts: IntakeFacts;
  parties: Party[];
  dates: DateMention[];
  deadlines: Deadline[];
  qualification: Qualification;
  escalations: Escalation[];
  conflicts: ConflictFlag[];
  conflictCheckedAt: string;
  nextAction: NextAction;
  timeline: TimelineEntry[];
  documents: MatterDocument[];
  intakes: Intake[];
  synthetic?: boolean;
}

// get_matter's answer, and that of every command that changes a matter.
export interface MatterAnswer {
  matter: Matter;
  summaryParts: SummaryPart[];
  missingItems: string[];
  summary: MatterSummary;
  // Present when the call's transcript reads as no conversation: the words
  // that say so on the summary.
  conversationWarning?: string;
}

// add_call's answer: the new matter and the six lines of the build account.
export interface AddCallAnswer extends MatterAnswer {
  progress: string[];
}

// add_call's answer for a transcript that reads as no conversation, asked
// without "anyway": nothing was built, and the user may go on or go back.
export interface AddCallQuestion {
  warning: string;
}
