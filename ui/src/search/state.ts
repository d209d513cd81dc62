// Firm-wide search as the frame sees it: the text in the header's search
// field, the hits the core found for it (shown in the matter list's place
// while there is text), and whether the "Check a name" sheet is open. One
// state per frame; a workspace switch clears it.
import { effect, signal, type Signal } from '@preact/signals';

import type { Frame, FrameStore } from '../frame/store';
import { matterState } from '../matter/state';
import type { SearchAnswer, SearchHit } from './records';

export type SearchStatus = 'idle' | 'searching' | 'done' | 'failed';

export interface SearchState {
  query: Signal<string>;
  // The hits of `answeredFor`, the latest query answered.
  hits: Signal<SearchHit[]>;
  answeredFor: Signal<string>;
  // The latest query answered held no word or number.
  nothingToSearch: Signal<boolean>;
  status: Signal<SearchStatus>;
  failure: Signal<string | null>;
  // The place last chosen from the hits, to show it as the current one.
  chosen: Signal<string | null>;
  lookUpOpen: Signal<boolean>;
}

// Typing pauses this long before the core is asked.
export const kSearchPause = 150;

const states = new WeakMap<FrameStore, SearchState>();
// Per state: the number of the latest request and the pending pause.
const requests = new WeakMap<SearchState, { seq: number; timer: ReturnType<typeof setTimeout> | null }>();

export function searchState(store: FrameStore): SearchState {
  let state = states.get(store);
  if (!state) {
    state = {
      query: signal(''),
      hits: signal([]),
      answeredFor: signal(''),
      nothingToSearch: signal(false),
      status: signal('idle'),
      failure: signal(null),
      chosen: signal(null),
      lookUpOpen: signal(false),
    };
    states.set(store, state);
    requests.set(state, { seq: 0, timer: null });
    const held = state;
    let workspace = store.workspace.peek();
    effect(() => {
      const now = store.workspace.value;
      if (now === workspace) return;
      workspace = now;
      reset(held);
    });
  }
  return state;
}

function reset(state: SearchState): void {
  const pending = requests.get(state)!;
  pending.seq += 1;
  if (pending.timer !== null) clearTimeout(pending.timer);
  pending.timer = null;
  state.query.value = '';
  state.hits.value = [];
  state.answeredFor.value = '';
  state.nothingToSearch.value = false;
  state.status.value = 'idle';
  state.failure.value = null;
  state.chosen.value = null;
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

async function run(frame: Frame, state: SearchState, query: string, seq: number): Promise<void> {
  const pending = requests.get(state)!;
  const workspace = frame.store.workspace.peek();
  try {
    const answer = (await frame.actions.invoke('search_matters', { workspace, query })) as SearchAnswer;
    if (pending.seq !== seq) return;
    state.hits.value = answer.hits;
    state.answeredFor.value = query;
    state.nothingToSearch.value = answer.nothingToSearch === true;
    state.failure.value = null;
    state.status.value = 'done';
  } catch (error) {
    if (pending.seq !== seq) return;
    state.hits.value = [];
    state.answeredFor.value = query;
    state.nothingToSearch.value = false;
    state.failure.value = messageOf(error);
    state.status.value = 'failed';
  }
}

// The text of the search field changed: the core is asked once typing
// pauses; an answer to an older text is dropped. Empty text shows the
// matter list again.
export function setQuery(frame: Frame, text: string): void {
  const state = searchState(frame.store);
  const pending = requests.get(state)!;
  state.query.value = text;
  pending.seq += 1;
  if (pending.timer !== null) clearTimeout(pending.timer);
  pending.timer = null;
  if (text.trim() === '') {
    reset(state);
    return;
  }
  const seq = pending.seq;
  state.status.value = 'searching';
  pending.timer = setTimeout(() => {
    pending.timer = null;
    void run(frame, state, text, seq);
  }, kSearchPause);
}

export function clearSearch(frame: Frame): void {
  reset(searchState(frame.store));
}

export function hitKey(hit: SearchHit): string {
  return `${hit.matterId}\n${hit.field}\n${hit.line ?? ''}\n${hit.snippet}`;
}

// Opens the hit's matter; a transcript line is scrolled to and highlighted
// once the matter is shown, as a note number does.
export function chooseHit(frame: Frame, hit: SearchHit): void {
  const state = searchState(frame.store);
  state.chosen.value = hitKey(hit);
  frame.actions.selectMatter(hit.matterId);
  if (hit.field === 'transcript' && hit.line !== undefined) matterState(frame.store).pendingLine.value = hit.line;
}
