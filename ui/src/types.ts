// The records the frame receives from the command table. The page holds them
// for display only; every change goes back through a command.

export type WorkspaceName = 'firm' | 'sample';
export type View = 'matter' | 'help' | 'settings';
export type Busy = 'pull' | 'complete' | 'export';

export interface IntakeLineSettings {
  firmKey: string;
  secret?: string;
}

export interface Firm {
  id: string;
  name: string;
  state: string;
  areas: string[];
  serviceStates: string[];
  timezone: string;
  intakeLine: IntakeLineSettings | null;
  synthetic?: boolean;
  // Whether the credential store holds the intake line's secret; the secret
  // itself never reaches the page.
  hasSecret?: boolean;
}

// One entry of the matter list; the whole matter is fetched when selected.
export interface MatterSummary {
  id: string;
  no: string;
  title: string;
  createdAt: string;
  status: string;
  area: string;
  firstCallAt?: string;
  openConflicts: number;
  urgent: boolean;
  synthetic?: boolean;
}

// open_workspace's answer.
export interface OpenedWorkspace {
  workspace: WorkspaceName;
  firm: Firm;
  matters: MatterSummary[];
  newIds: string[];
  lastOpened: string | null;
  // The workspace's change counter when the list was read.
  changes?: number;
}

// list_matters's answer: the list as it is now, and the counter it reflects.
export interface ListedMatters {
  matters: MatterSummary[];
  changes: number;
}

// This computer's settings (get_computer, save_computer).
export interface Computer {
  userName: string;
  // The shared store's address without its password; "" for this computer's own.
  storeAddress: string;
  // "--store" or "CALVERO_STORE" when the store was given for this run.
  storeGivenBy?: string;
  storePasswordKept: boolean;
  // Where the workspaces are now: a folder, or the shared store's address.
  location: string;
  storeChanged?: boolean;
}

// pull_inbox's answer.
export interface PullResult {
  newIds?: string[];
  sinceNotice?: string;
  notice?: string;
  // Why the pull failed, in words the user can act on; shown after the notice.
  cause?: string;
  matters?: MatterSummary[];
  // Another computer was collecting the calls; this one asked nothing.
  elsewhere?: boolean;
}

// The profile the frame shows until the first load has finished.
export const kDefaultFirm: Firm = {
  id: 'firm',
  name: 'Your firm',
  state: 'FL',
  areas: ['personal-injury', 'family', 'criminal', 'immigration'],
  serviceStates: ['FL'],
  timezone: 'America/New_York',
  intakeLine: null,
};

export const kProduct = {
  name: 'Calvero',
  descriptor: 'Legal intake & matter records',
  slug: 'calvero',
  version: '1.0.0',
  brandLine: 'Powered by Veltrix',
} as const;
