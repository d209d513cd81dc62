import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { CommandArgs } from '../bridge/types';
import type { FrameActions } from '../frame/actions';
import { createStore } from '../frame/store';
import { matterState } from '../matter/state';
import type { SearchAnswer, SearchHit } from './records';
import { chooseHit, clearSearch, kSearchPause, searchState, setQuery } from './state';

const hit = (matterId: string, extra: Partial<SearchHit> = {}): SearchHit => ({
  matterId,
  no: `CV-2026-${matterId}`,
  title: `Matter ${matterId}`,
  field: 'party',
  snippet: 'Maribel Ortega',
  marks: [[0, 14]],
  ...extra,
});

// A frame whose search_matters answers when the test says so.
function setUp() {
  const store = createStore('firm');
  const asked: string[] = [];
  const answers = new Map<string, (answer: SearchAnswer) => void>();
  const invoke = vi.fn(async (command: string, args: CommandArgs = {}) => {
    expect(command).toBe('search_matters');
    const query = String(args.query);
    asked.push(query);
    return new Promise<SearchAnswer>((done) => answers.set(query, done));
  });
  const selectMatter = vi.fn((id: string) => {
    store.selectedId.value = id;
  });
  const actions = { invoke, selectMatter } as unknown as FrameActions;
  const frame = { store, actions };
  const answer = async (query: string, hits: SearchHit[]) => {
    answers.get(query)!({ query, hits });
    await Promise.resolve();
    await Promise.resolve();
  };
  return { store, frame, asked, answer, selectMatter };
}

describe('search state', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('asks once typing pauses, and only for the latest text', async () => {
    const { frame, store, asked, answer } = setUp();
    const state = searchState(store);
    setQuery(frame, 'Mar');
    setQuery(frame, 'Marib');
    expect(state.status.value).toBe('searching');
    vi.advanceTimersByTime(kSearchPause);
    expect(asked).toEqual(['Marib']);
    await answer('Marib', [hit('1')]);
    expect(state.status.value).toBe('done');
    expect(state.answeredFor.value).toBe('Marib');
    expect(state.hits.value).toHaveLength(1);
  });

  it('drops an answer that a newer text has overtaken', async () => {
    const { frame, store, answer } = setUp();
    const state = searchState(store);
    setQuery(frame, 'dog');
    vi.advanceTimersByTime(kSearchPause);
    setQuery(frame, 'dog bit');
    vi.advanceTimersByTime(kSearchPause);
    await answer('dog', [hit('1'), hit('2')]);
    expect(state.hits.value).toEqual([]);
    await answer('dog bit', [hit('3')]);
    expect(state.hits.value.map((h) => h.matterId)).toEqual(['3']);
  });

  it('shows the list again when the text is cleared or the workspace changes', async () => {
    const { frame, store, asked, answer } = setUp();
    const state = searchState(store);
    setQuery(frame, 'dog');
    vi.advanceTimersByTime(kSearchPause);
    await answer('dog', [hit('1')]);
    setQuery(frame, '   ');
    expect(state.query.value).toBe('');
    expect(state.hits.value).toEqual([]);
    expect(state.status.value).toBe('idle');

    setQuery(frame, 'cat');
    clearSearch(frame);
    vi.advanceTimersByTime(kSearchPause);
    expect(asked).toEqual(['dog']);  // the pause was cancelled

    setQuery(frame, 'dog');
    store.workspace.value = 'sample';
    expect(state.query.value).toBe('');
    vi.advanceTimersByTime(kSearchPause);
    expect(asked).toEqual(['dog']);
  });

  it('opens the chosen matter, at the transcript line of a line', () => {
    const { frame, store, selectMatter } = setUp();
    chooseHit(frame, hit('7', { field: 'transcript', line: 12, speaker: 'caller', snippet: 'dog bit' }));
    expect(selectMatter).toHaveBeenCalledWith('7');
    expect(matterState(store).pendingLine.value).toBe(12);
    expect(searchState(store).chosen.value).toContain('7\ntranscript\n12');

    matterState(store).pendingLine.value = null;
    chooseHit(frame, hit('8'));
    expect(selectMatter).toHaveBeenLastCalledWith('8');
    expect(matterState(store).pendingLine.value).toBeNull();
  });
});
