// The frame's working state, for the current workspace only, in one place.
// Components reach it through FrameContext; tests build a fresh store.
import { computed, signal, type ReadonlySignal, type Signal } from '@preact/signals';
import { createContext } from 'preact';
import { useContext } from 'preact/hooks';

import { kDefaultFirm, type Busy, type Firm, type MatterSummary, type View, type WorkspaceName } from '../types';
import type { FrameActions } from './actions';
import { orderMatters } from './order';

export interface FrameStore {
  workspace: Signal<WorkspaceName>;
  firm: Signal<Firm>;
  matters: Signal<MatterSummary[]>;
  selectedId: Signal<string | null>;
  view: Signal<View>;
  dialogOpen: Signal<boolean>;
  busy: Signal<Busy | null>;
  sinceNotice: Signal<string | null>;
  newSet: Signal<ReadonlySet<string>>;
  notice: Signal<string | null>;
  // Why the workspace cannot be reached just now, while it cannot; shown
  // until it can again.
  connection: Signal<string | null>;
  ready: Signal<boolean>;
  // Why the last load failed, for the document region; null after a load.
  loadFailure: Signal<string | null>;

  orderedMatters: ReadonlySignal<MatterSummary[]>;
  selectedMatter: ReadonlySignal<MatterSummary | null>;
}

export function createStore(workspace: WorkspaceName = 'firm'): FrameStore {
  const matters = signal<MatterSummary[]>([]);
  const newSet = signal<ReadonlySet<string>>(new Set());
  const selectedId = signal<string | null>(null);
  return {
    workspace: signal(workspace),
    firm: signal<Firm>(kDefaultFirm),
    matters,
    selectedId,
    view: signal<View>('matter'),
    dialogOpen: signal(false),
    busy: signal<Busy | null>(null),
    sinceNotice: signal<string | null>(null),
    newSet,
    notice: signal<string | null>(null),
    connection: signal<string | null>(null),
    ready: signal(false),
    loadFailure: signal<string | null>(null),
    orderedMatters: computed(() => orderMatters(matters.value, newSet.value)),
    selectedMatter: computed(() => matters.value.find((m) => m.id === selectedId.value) ?? null),
  };
}

export interface Frame {
  store: FrameStore;
  actions: FrameActions;
}

export const FrameContext = createContext<Frame | null>(null);

export function useFrame(): Frame {
  const frame = useContext(FrameContext);
  if (!frame) throw new Error('useFrame outside FrameContext');
  return frame;
}
