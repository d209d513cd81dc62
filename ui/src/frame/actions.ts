// What the frame does: load a workspace, switch workspaces, select a matter,
// change the view, run the inbox pull after a load, show notices, hold the
// one busy state, and keep the list up to date with what other windows and
// computers change. The views inside the frame use these.
import { batch } from '@preact/signals';

import { CommandError, isUnknownCommand } from '../bridge/command_error';
import type { CommandArgs, Payload } from '../bridge/types';
import type { Busy, ListedMatters, MatterSummary, OpenedWorkspace, PullResult, View, WorkspaceName } from '../types';
import { createNotices } from './notices';
import { newestId } from './order';
import type { SettingsStore } from './settings';
import type { FrameStore } from './store';

export const kWorkspaceSetting = 'calvero.ws';
export const kPullFailed = "Couldn't reach the intake line just now.";
// How often the workspace's change counter is asked for: a matter added or
// changed on another computer shows within two seconds.
export const kWatchMs = 1000;
export const kKeepsTrying = 'Calvero keeps trying and updates the list when it can.';

export type InvokeFn = (command: string, args?: CommandArgs, payload?: Payload) => Promise<unknown>;

export interface FrameDeps {
  invoke: InvokeFn;
  settings: SettingsStore;
  // Scrolls the document region to its top (when a matter is chosen).
  scrollDocumentTop?: () => void;
  // Takes "#sample" out of the address when the selector leaves the sample.
  clearSampleFragment?: () => void;
  // Called after the list was fetched again because the workspace changed
  // (the open matter is fetched again then).
  afterRefresh?: () => void;
}

export interface BusyToken {
  readonly kind: Busy;
}

export interface FrameActions {
  load(): Promise<void>;
  switchWorkspace(workspace: WorkspaceName): void;
  followFragment(hash: string): void;
  selectMatter(id: string): void;
  setView(view: View): void;
  toggleView(view: View): void;
  openDialog(): void;
  closeDialog(): void;
  showNotice(text: string): void;
  // Puts a matter's list entry in place of the one with the same id, or adds it.
  putMatter(matter: MatterSummary): void;
  beginBusy(kind: Busy): BusyToken;
  endBusy(token: BusyToken): void;
  pullInbox(): Promise<void>;
  // Asks once whether the workspace changed and, when it did, fetches the
  // list again; when the workspace cannot be reached, says so until it can.
  checkForChanges(): Promise<void>;
  // Keeps checking every kWatchMs until the returned function is called.
  watchChanges(): () => void;
  invoke: InvokeFn;
}

// The workspace to open at start: "#sample" in the address, else the
// remembered setting, else "firm". A remembered value that names no
// workspace counts as absent.
export function chooseWorkspace(hash: string, settings: SettingsStore): WorkspaceName {
  if (hash === '#sample') return 'sample';
  const remembered = settings.get(kWorkspaceSetting);
  return remembered === 'firm' || remembered === 'sample' ? remembered : 'firm';
}

function loadFailureText(error: unknown): string {
  if (error instanceof CommandError && error.status === 403) {
    return 'This page needs the address that calvero serve printed, with its token.';
  }
  const reason = error instanceof Error && error.message ? ` ${error.message}` : '';
  return `This workspace could not be opened.${reason}`;
}

// The standing line while the workspace cannot be reached.
export function connectionText(error: unknown): string {
  const reason = error instanceof Error && error.message ? error.message : 'The workspace cannot be reached.';
  return `${reason.endsWith('.') ? reason : `${reason}.`} ${kKeepsTrying}`;
}

export function createFrameActions(store: FrameStore, deps: FrameDeps): FrameActions {
  const notices = createNotices(store.notice);
  // Each load takes the next number; a load or pull whose number is no longer
  // the latest has been overtaken by a switch and applies nothing.
  let loadSeq = 0;
  let loading = false;
  // The change counter the list in the store reflects.
  let known: number | null = null;
  let busyToken: BusyToken | null = null;

  const beginBusy = (kind: Busy): BusyToken => {
    const token = { kind };
    busyToken = token;
    store.busy.value = kind;
    return token;
  };
  const endBusy = (token: BusyToken) => {
    if (busyToken !== token) return;
    busyToken = null;
    store.busy.value = null;
  };

  function applyOpened(opened: OpenedWorkspace) {
    known = opened.changes ?? null;
    batch(() => {
      store.firm.value = opened.firm;
      store.matters.value = opened.matters;
      store.newSet.value = new Set(opened.newIds);
      const kept = store.selectedId.peek();
      store.selectedId.value =
        kept !== null && opened.matters.some((m) => m.id === kept) ? kept : newestId(opened.matters);
      store.sinceNotice.value = null;
      store.loadFailure.value = null;
      store.ready.value = true;
    });
  }

  function applyPull(result: PullResult) {
    batch(() => {
      if (result.matters) store.matters.value = result.matters;
      const ids = result.newIds ?? [];
      if (ids.length > 0) {
        store.newSet.value = new Set([...store.newSet.peek(), ...ids]);
        store.selectedId.value = ids[ids.length - 1] ?? null;
      }
      if (result.sinceNotice) store.sinceNotice.value = result.sinceNotice;
    });
    if (result.notice) notices.show(result.cause ? `${result.notice} ${result.cause}` : result.notice);
  }

  // The inbox pull for the loaded workspace; nothing at all without a firm
  // key and a secret. A missing pull_inbox command counts as nothing to do.
  async function pullFor(seq: number): Promise<void> {
    const firm = store.firm.peek();
    if (!firm.intakeLine?.firmKey || !firm.hasSecret) return;
    const token = beginBusy('pull');
    try {
      const result = (await deps.invoke('pull_inbox', { workspace: store.workspace.peek() })) as PullResult;
      if (seq === loadSeq) applyPull(result ?? {});
    } catch (error) {
      if (!isUnknownCommand(error) && seq === loadSeq) notices.show(kPullFailed);
    } finally {
      endBusy(token);
    }
  }

  async function load(): Promise<void> {
    const seq = ++loadSeq;
    const workspace = store.workspace.peek();
    deps.settings.set(kWorkspaceSetting, workspace);
    known = null;
    let opened: OpenedWorkspace;
    loading = true;
    try {
      opened = (await deps.invoke('open_workspace', { workspace })) as OpenedWorkspace;
    } catch (error) {
      if (seq === loadSeq) store.loadFailure.value = loadFailureText(error);
      return;
    } finally {
      if (seq === loadSeq) loading = false;
    }
    if (seq !== loadSeq) return;
    applyOpened(opened);
    await pullFor(seq);
  }

  // The list as it is now, in place: the selection, the view, an open
  // dialog and what is marked new stay as they are.
  async function refresh(seq: number): Promise<void> {
    const listed = (await deps.invoke('list_matters', { workspace: store.workspace.peek() })) as ListedMatters;
    if (seq !== loadSeq) return;
    known = listed.changes;
    store.matters.value = listed.matters;
    deps.afterRefresh?.();
  }

  async function checkForChanges(): Promise<void> {
    if (loading) return;
    const seq = loadSeq;
    let counter: number;
    try {
      counter = ((await deps.invoke('changes', { workspace: store.workspace.peek() })) as { changes: number }).changes;
      if (seq !== loadSeq) return;
      const wasDown = store.connection.peek() !== null;
      store.connection.value = null;
      // A workspace that could not be opened is opened as soon as it answers.
      if (!store.ready.peek()) {
        if (store.loadFailure.peek() !== null) await load();
        return;
      }
      if (counter !== known || wasDown) await refresh(seq);
    } catch (error) {
      if (seq !== loadSeq || isUnknownCommand(error)) return;
      if (error instanceof CommandError && error.status === 403) return;
      store.connection.value = connectionText(error);
    }
  }

  // Another view starts at the top of the document region, not at the place
  // the previous one was scrolled to.
  function showView(view: View) {
    if (store.view.peek() === view) return;
    store.view.value = view;
    deps.scrollDocumentTop?.();
  }

  const actions: FrameActions = {
    load,
    switchWorkspace(workspace) {
      if (workspace === store.workspace.peek()) return;
      batch(() => {
        store.workspace.value = workspace;
        store.view.value = 'matter';
        store.selectedId.value = null;
      });
      deps.scrollDocumentTop?.();
      if (workspace !== 'sample') deps.clearSampleFragment?.();
      void load();
    },
    followFragment(hash) {
      if (hash !== '#sample' || store.workspace.peek() === 'sample') return;
      store.workspace.value = 'sample';
      deps.scrollDocumentTop?.();
      void load();
    },
    selectMatter(id) {
      batch(() => {
        store.selectedId.value = id;
        store.view.value = 'matter';
      });
      deps.scrollDocumentTop?.();
    },
    setView(view) {
      showView(view);
    },
    toggleView(view) {
      showView(store.view.peek() === view ? 'matter' : view);
    },
    openDialog() {
      store.dialogOpen.value = true;
    },
    closeDialog() {
      store.dialogOpen.value = false;
    },
    showNotice: (text) => notices.show(text),
    putMatter(matter) {
      const list = store.matters.peek();
      const at = list.findIndex((m) => m.id === matter.id);
      store.matters.value = at < 0 ? [...list, matter] : list.map((m, i) => (i === at ? matter : m));
    },
    beginBusy,
    endBusy,
    pullInbox: () => pullFor(loadSeq),
    checkForChanges,
    watchChanges() {
      let timer: ReturnType<typeof setTimeout> | undefined;
      let stopped = false;
      // One check at a time: the next is due a while after the last ended,
      // so a slow answer never piles checks up.
      const next = () => {
        timer = setTimeout(() => {
          void checkForChanges().finally(() => {
            if (!stopped) next();
          });
        }, kWatchMs);
      };
      next();
      return () => {
        stopped = true;
        clearTimeout(timer);
      };
    },
    invoke: deps.invoke,
  };
  return actions;
}
