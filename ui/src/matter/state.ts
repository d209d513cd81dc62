// The selected matter as both halves of the matter view see it: the whole
// record fetched with get_matter, the highlighted transcript line and the
// recording's playable address. One state per frame, shared by the document
// and the work panel; every change goes through a command and its answer
// replaces the record here and the list entry in the frame.
import { effect, signal, type Signal } from '@preact/signals';

import { isCommandBytes, type CommandBytes } from '../bridge/types';
import type { Frame, FrameStore } from '../frame/store';
import type { MatterAnswer } from './records';

export interface LoadedMatter extends MatterAnswer {
  workspace: string;
}

export interface MatterState {
  loaded: Signal<LoadedMatter | null>;
  failure: Signal<string | null>;
  highlighted: Signal<number | null>;
  // A transcript line to scroll to and highlight once the matter is shown
  // (a search hit chose it).
  pendingLine: Signal<number | null>;
  // Brings a transcript line on the page and to the middle of the document
  // region, while a long call's windowed transcript is shown.
  revealLine: ((line: number) => void) | null;
  recordingUrl: Signal<string | null>;
  // What the recording address was made for: workspace, matter and document count.
  recordingKey: string;
  pendingKey: string;
}

const states = new WeakMap<FrameStore, MatterState>();

export function matterState(store: FrameStore): MatterState {
  let state = states.get(store);
  if (!state) {
    state = {
      loaded: signal(null),
      failure: signal(null),
      highlighted: signal(null),
      pendingLine: signal(null),
      revealLine: null,
      recordingUrl: signal(null),
      recordingKey: '',
      pendingKey: '',
    };
    states.set(store, state);
    const held = state;
    // A workspace switch drops the record and releases the recording's
    // address, even when the new workspace has no matter to show.
    let workspace = store.workspace.peek();
    effect(() => {
      const now = store.workspace.value;
      if (now === workspace) return;
      workspace = now;
      held.loaded.value = null;
      held.pendingLine.value = null;
      held.pendingKey = '';
      held.recordingKey = '';
      releaseRecording(held);
    });
  }
  return state;
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

// Puts a command's answer in place, when it is still about the selected matter.
export function applyAnswer(frame: Frame, workspace: string, answer: MatterAnswer): void {
  const state = matterState(frame.store);
  frame.actions.putMatter(answer.summary);
  if (frame.store.workspace.peek() !== workspace || frame.store.selectedId.peek() !== answer.matter.id) return;
  state.loaded.value = { ...answer, workspace };
  state.failure.value = null;
  void refreshRecording(frame);
}

// Fetches the loaded matter again after it may have changed elsewhere. The
// reader keeps their place: the highlighted line, the recording and the
// scroll position stay, and a failure leaves the record as it was shown.
export async function reloadOpenMatter(frame: Frame): Promise<void> {
  const state = matterState(frame.store);
  const loaded = state.loaded.peek();
  if (!loaded || loaded.workspace !== frame.store.workspace.peek() || state.pendingKey !== '') return;
  try {
    const answer = (await frame.actions.invoke('get_matter', {
      workspace: loaded.workspace,
      id: loaded.matter.id,
    })) as MatterAnswer;
    if (state.pendingKey !== '') return;
    applyAnswer(frame, loaded.workspace, answer);
  } catch {
    // The next change tries again.
  }
}

// Fetches the selected matter unless it is loaded or on its way.
export async function ensureLoaded(frame: Frame, id: string): Promise<void> {
  const state = matterState(frame.store);
  const workspace = frame.store.workspace.peek();
  const key = `${workspace}\n${id}`;
  const current = state.loaded.peek();
  if (current && current.workspace === workspace && current.matter.id === id) return;
  if (state.pendingKey === key) return;
  state.pendingKey = key;
  state.highlighted.value = null;
  state.failure.value = null;
  try {
    const answer = (await frame.actions.invoke('get_matter', { workspace, id })) as MatterAnswer;
    if (state.pendingKey !== key) return;
    applyAnswer(frame, workspace, answer);
  } catch (error) {
    if (state.pendingKey === key) state.failure.value = messageOf(error);
  } finally {
    if (state.pendingKey === key) state.pendingKey = '';
  }
}

// The loaded record of the matter with this id in the current workspace.
export function loadedFor(frame: Frame, id: string): LoadedMatter | null {
  const loaded = matterState(frame.store).loaded.value;
  return loaded && loaded.matter.id === id && loaded.workspace === frame.store.workspace.value ? loaded : null;
}

function releaseRecording(state: MatterState): void {
  const url = state.recordingUrl.peek();
  if (url) URL.revokeObjectURL(url);
  state.recordingUrl.value = null;
}

// Makes the playable address of the loaded matter's first recording again
// when the workspace, the matter or its number of documents has changed; a
// missing blob leaves none.
export async function refreshRecording(frame: Frame): Promise<void> {
  const state = matterState(frame.store);
  const loaded = state.loaded.peek();
  const key = loaded ? `${loaded.workspace}\n${loaded.matter.id}\n${loaded.matter.documents.length}` : '';
  if (key === state.recordingKey) return;
  state.recordingKey = key;
  releaseRecording(state);
  const recording = loaded?.matter.documents.find((d) => d.kind === 'recording');
  if (!loaded || !recording) return;
  try {
    const answer = await frame.actions.invoke('get_blob', { workspace: loaded.workspace, key: recording.blobKey });
    if (state.recordingKey !== key || !isCommandBytes(answer)) return;
    const bytes = answer as CommandBytes;
    state.recordingUrl.value = URL.createObjectURL(bytes.blob);
  } catch {
    // No stored recording: the player stays out.
  }
}

// Runs a command that changes the selected matter and applies its answer;
// a failure becomes a notice. Returns whether it succeeded.
export async function change(
  frame: Frame,
  command: string,
  args: Record<string, unknown>,
  notice?: string,
  payload?: Blob,
): Promise<boolean> {
  const workspace = frame.store.workspace.peek();
  try {
    const answer = (await frame.actions.invoke(command, { ...args, workspace }, payload)) as MatterAnswer;
    applyAnswer(frame, workspace, answer);
    if (notice) frame.actions.showNotice(notice);
    return true;
  } catch (error) {
    frame.actions.showNotice(messageOf(error));
    return false;
  }
}

// Scrolls a transcript line to the vertical centre of the document region,
// highlighting it when asked.
export function showLine(frame: Frame, line: number, highlight: boolean): void {
  const state = matterState(frame.store);
  if (highlight) state.highlighted.value = line;
  const target = document.getElementById(`transcript-line-${line}`);
  if (!target && state.revealLine) {
    // A long call whose line is not on the page: its list puts it there.
    state.revealLine(line);
    return;
  }
  const region = target?.closest<HTMLElement>('.document');
  if (!target || !region) return;
  // Only the document region scrolls; the frame around it stays put.
  const offset = target.getBoundingClientRect().top - region.getBoundingClientRect().top;
  const top = region.scrollTop + offset - (region.clientHeight - target.offsetHeight) / 2;
  region.scrollTo({ top: Math.max(0, top), behavior: 'smooth' });
}

// Downloads bytes in browser mode; the temporary address lives four seconds.
export function download(blob: Blob, fileName: string): void {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 4_000);
}

function lastComponent(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] ?? path;
}

// The matter bundle: built and delivered by the core, downloaded here in
// browser mode; the record then holds the export's timeline entry.
export async function exportBundle(frame: Frame, id: string, native: boolean): Promise<void> {
  const token = frame.actions.beginBusy('export');
  const workspace = frame.store.workspace.peek();
  try {
    let fileName: string;
    if (native) {
      const answer = (await frame.actions.invoke('export_matter', { workspace, id, deliver: true, reveal: true })) as {
        path?: string;
        file?: string;
      };
      fileName = answer.file ?? lastComponent(answer.path ?? '');
    } else {
      const answer = await frame.actions.invoke('export_matter', { workspace, id, deliver: false });
      if (!isCommandBytes(answer)) throw new Error('The bundle came back empty.');
      fileName = answer.fileName ?? 'matter bundle.zip';
      download(new Blob([answer.blob], { type: 'application/zip' }), fileName);
    }
    try {
      const refreshed = (await frame.actions.invoke('get_matter', { workspace, id })) as MatterAnswer;
      applyAnswer(frame, workspace, refreshed);
    } catch {
      // The bundle is saved; the timeline catches up on the next fetch.
    }
    frame.actions.showNotice(`Saved ${fileName}`);
  } catch (error) {
    frame.actions.showNotice(messageOf(error));
  } finally {
    frame.actions.endBusy(token);
  }
}
