import { describe, expect, it, vi } from 'vitest';

import { CommandError } from '../bridge/command_error';
import type { CommandArgs } from '../bridge/types';
import { kDefaultFirm, type Firm, type OpenedWorkspace, type PullResult, type WorkspaceName } from '../types';
import { chooseWorkspace, createFrameActions, kKeepsTrying, kPullFailed, kWatchMs, type FrameDeps } from './actions';
import { memorySettings } from './settings';
import { createStore } from './store';
import { summary } from './test_fixtures';

type Handler = (args: CommandArgs) => unknown;

// A command table in memory: each command answers through its handler; a
// command without one is unknown, as the real table reports it.
class FakeCommands {
  calls: Array<{ command: string; args: CommandArgs }> = [];
  constructor(public handlers: Record<string, Handler>) {}
  invoke = async (command: string, args: CommandArgs = {}): Promise<unknown> => {
    this.calls.push({ command, args });
    const handler = this.handlers[command];
    if (!handler) throw new CommandError(`unknown command "${command}"`, 404, true);
    return handler(args);
  };
  named(command: string) {
    return this.calls.filter((call) => call.command === command);
  }
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const connectedFirm: Firm = { ...kDefaultFirm, intakeLine: { firmKey: 'acme' }, hasSecret: true };
const sampleFirm: Firm = { ...kDefaultFirm, id: 'sample', name: 'Harbor & Vance', synthetic: true };

const m1 = summary('1', '2026-03-01T09:00:00.000Z');
const m2 = summary('2', '2026-03-03T09:00:00.000Z');
const m3 = summary('3', '2026-03-02T09:00:00.000Z');
const s1 = summary('s1', '2026-02-01T09:00:00.000Z', { synthetic: true });
const s2 = summary('s2', '2026-02-05T09:00:00.000Z', { synthetic: true });

function opened(workspace: WorkspaceName, extra: Partial<OpenedWorkspace> = {}): OpenedWorkspace {
  return workspace === 'firm'
    ? { workspace, firm: kDefaultFirm, matters: [m1, m2, m3], newIds: [], lastOpened: null, ...extra }
    : { workspace, firm: sampleFirm, matters: [s1, s2], newIds: [], lastOpened: null, ...extra };
}

function setUp(handlers: Record<string, Handler>, workspace: WorkspaceName = 'firm') {
  const commands = new FakeCommands(handlers);
  const settings = memorySettings();
  const store = createStore(workspace);
  const deps: FrameDeps = {
    invoke: commands.invoke,
    settings,
    scrollDocumentTop: vi.fn(),
    clearSampleFragment: vi.fn(),
  };
  const actions = createFrameActions(store, deps);
  return { commands, settings, store, actions, deps };
}

describe('chooseWorkspace', () => {
  it.each([
    ['#sample', {}, 'sample'],
    ['#sample', { 'calvero.ws': 'firm' }, 'sample'],
    ['', { 'calvero.ws': 'sample' }, 'sample'],
    ['#other', { 'calvero.ws': 'firm' }, 'firm'],
    ['', {}, 'firm'],
    ['', { 'calvero.ws': 'bogus' }, 'firm'],
  ] as const)('hash %j with settings %j opens %s', (hash, values, workspace) => {
    expect(chooseWorkspace(hash, memorySettings(values))).toBe(workspace);
  });
});

describe('loading a workspace', () => {
  it('remembers the workspace, applies the answer and selects the newest matter', async () => {
    const { commands, settings, store, actions } = setUp({ open_workspace: () => opened('firm') });
    store.sinceNotice.value = 'Since you last looked: 1 new matter, 2:14 AM';
    await actions.load();
    expect(settings.values.get('calvero.ws')).toBe('firm');
    expect(commands.calls).toEqual([{ command: 'open_workspace', args: { workspace: 'firm' } }]);
    expect(store.ready.value).toBe(true);
    expect(store.matters.value).toHaveLength(3);
    expect(store.selectedId.value).toBe('2');
    expect(store.sinceNotice.value).toBeNull();
    expect([...store.newSet.value]).toEqual([]);
    expect(store.orderedMatters.value.map((m) => m.id)).toEqual(['2', '3', '1']);
  });

  it('marks the new matters and puts them first', async () => {
    const { store, actions } = setUp({ open_workspace: () => opened('firm', { newIds: ['1'] }) });
    await actions.load();
    expect(store.orderedMatters.value.map((m) => m.id)).toEqual(['1', '2', '3']);
  });

  it('keeps a selection that the workspace still holds, else takes the newest, else none', async () => {
    const answers = [opened('firm'), opened('firm'), opened('firm', { matters: [] })];
    const { store, actions } = setUp({ open_workspace: () => answers.shift() });
    store.selectedId.value = '3';
    await actions.load();
    expect(store.selectedId.value).toBe('3');
    store.selectedId.value = 'gone';
    await actions.load();
    expect(store.selectedId.value).toBe('2');
    await actions.load();
    expect(store.selectedId.value).toBeNull();
  });

  it('applies nothing from a load that a switch has overtaken', async () => {
    const firmAnswer = deferred<OpenedWorkspace>();
    const { store, actions } = setUp({
      open_workspace: (args) => (args.workspace === 'firm' ? firmAnswer.promise : opened('sample')),
    });
    const firstLoad = actions.load();
    actions.switchWorkspace('sample');
    await vi.waitFor(() => expect(store.ready.value).toBe(true));
    firmAnswer.resolve(opened('firm', { newIds: ['1'] }));
    await firstLoad;
    expect(store.workspace.value).toBe('sample');
    expect(store.firm.value).toBe(sampleFirm);
    expect(store.matters.value.map((m) => m.id)).toEqual(['s1', 's2']);
    expect(store.newSet.value.size).toBe(0);
  });

  it('overtakes a load even when the workspace is switched back to the same one', async () => {
    const answers = [deferred<OpenedWorkspace>(), deferred<OpenedWorkspace>(), deferred<OpenedWorkspace>()];
    let call = 0;
    const { store, actions } = setUp({ open_workspace: () => answers[call++]!.promise });
    void actions.load();
    actions.switchWorkspace('sample');
    actions.switchWorkspace('firm');
    answers[2]!.resolve(opened('firm'));
    await vi.waitFor(() => expect(store.ready.value).toBe(true));
    answers[0]!.resolve(opened('firm', { matters: [m1] }));
    answers[1]!.resolve(opened('sample'));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(store.workspace.value).toBe('firm');
    expect(store.matters.value).toHaveLength(3);
  });

  it('stops without applying anything when the load fails', async () => {
    const { store, actions } = setUp({
      open_workspace: () => {
        throw new CommandError('missing token', 403);
      },
    });
    await actions.load();
    expect(store.ready.value).toBe(false);
    expect(store.notice.value).toBeNull();
    expect(store.loadFailure.value).toMatch(/token/);
  });
});

describe('the inbox pull after a load', () => {
  it('does nothing without a firm key and a secret', async () => {
    const { commands, store, actions } = setUp({
      open_workspace: () => opened('firm', { firm: { ...kDefaultFirm, intakeLine: { firmKey: 'acme' } } }),
      pull_inbox: () => ({ newIds: [] }),
    });
    await actions.load();
    expect(commands.named('pull_inbox')).toHaveLength(0);
    expect(store.busy.value).toBeNull();
  });

  it('shows the pull as busy and takes in its new matters', async () => {
    const answer = deferred<PullResult>();
    const { commands, store, actions } = setUp({
      open_workspace: () => opened('firm', { firm: connectedFirm }),
      pull_inbox: () => answer.promise,
    });
    const loading = actions.load();
    await vi.waitFor(() => expect(store.busy.value).toBe('pull'));
    expect(commands.named('pull_inbox')[0]!.args).toEqual({ workspace: 'firm' });
    const n1 = summary('n1', '2026-03-05T09:00:00.000Z');
    const n2 = summary('n2', '2026-03-05T09:00:01.000Z');
    answer.resolve({
      newIds: ['n1', 'n2'],
      matters: [m1, m2, m3, n1, n2],
      sinceNotice: 'Since you last looked: 2 new matters, 1:05 AM, 3:40 AM',
    });
    await loading;
    expect(store.busy.value).toBeNull();
    expect(store.selectedId.value).toBe('n2');
    expect(store.sinceNotice.value).toBe('Since you last looked: 2 new matters, 1:05 AM, 3:40 AM');
    expect(store.orderedMatters.value.map((m) => m.id)).toEqual(['n2', 'n1', '2', '3', '1']);
  });

  it('shows the pull\'s own notice, and its failure notice when the call fails', async () => {
    const results: Array<() => unknown> = [
      () => ({ newIds: [], notice: 'The intake line refused this firm key or secret.' }),
      () => {
        throw new CommandError('connection refused');
      },
    ];
    const { store, actions } = setUp({
      open_workspace: () => opened('firm', { firm: connectedFirm }),
      pull_inbox: () => results.shift()!(),
    });
    await actions.load();
    expect(store.notice.value).toBe('The intake line refused this firm key or secret.');
    await actions.load();
    expect(store.notice.value).toBe(kPullFailed);
    expect(store.busy.value).toBeNull();
  });

  it('adds the cause of a failed pull to its notice', async () => {
    const { store, actions } = setUp({
      open_workspace: () => opened('firm', { firm: connectedFirm }),
      pull_inbox: () => ({
        newIds: [],
        notice: "Couldn't reach the intake line just now.",
        cause: 'The intake line answered with an error (HTTP 503).',
      }),
    });
    await actions.load();
    expect(store.notice.value).toBe(
      "Couldn't reach the intake line just now. The intake line answered with an error (HTTP 503).",
    );
  });

  it('treats a command table without pull_inbox as nothing to do', async () => {
    const { store, actions } = setUp({ open_workspace: () => opened('firm', { firm: connectedFirm }) });
    await actions.load();
    expect(store.notice.value).toBeNull();
    expect(store.busy.value).toBeNull();
    expect(store.ready.value).toBe(true);
  });

  it('applies nothing from a pull that finishes after a switch', async () => {
    const answer = deferred<PullResult>();
    const { store, actions } = setUp({
      open_workspace: (args) => opened(args.workspace as WorkspaceName, { firm: args.workspace === 'firm' ? connectedFirm : sampleFirm }),
      pull_inbox: () => answer.promise,
    });
    const loading = actions.load();
    await vi.waitFor(() => expect(store.busy.value).toBe('pull'));
    actions.switchWorkspace('sample');
    await vi.waitFor(() => expect(store.firm.value).toBe(sampleFirm));
    answer.resolve({ newIds: ['n1'], matters: [summary('n1', '2026-03-05T09:00:00.000Z')], sinceNotice: 'x', notice: 'y' });
    await loading;
    expect(store.matters.value.map((m) => m.id)).toEqual(['s1', 's2']);
    expect(store.sinceNotice.value).toBeNull();
    expect(store.notice.value).toBeNull();
    expect(store.busy.value).toBeNull();
  });

  it('runs again when the user switches away and back', async () => {
    const { commands, actions, store } = setUp({
      open_workspace: (args) => opened(args.workspace as WorkspaceName, { firm: args.workspace === 'firm' ? connectedFirm : sampleFirm }),
      pull_inbox: () => ({ newIds: [] }),
    });
    await actions.load();
    actions.switchWorkspace('sample');
    await vi.waitFor(() => expect(store.firm.value).toBe(sampleFirm));
    actions.switchWorkspace('firm');
    await vi.waitFor(() => expect(commands.named('pull_inbox')).toHaveLength(2));
  });
});

describe('switching', () => {
  it('does nothing when the chosen workspace is already current', () => {
    const { commands, actions } = setUp({ open_workspace: () => opened('firm') });
    actions.switchWorkspace('firm');
    expect(commands.calls).toHaveLength(0);
  });

  it('returns to the matter view and clears the selection', async () => {
    const { store, actions, deps, settings } = setUp({ open_workspace: (args) => opened(args.workspace as WorkspaceName) });
    await actions.load();
    store.view.value = 'settings';
    actions.switchWorkspace('sample');
    expect(store.view.value).toBe('matter');
    expect(store.selectedId.value).toBeNull();
    await vi.waitFor(() => expect(store.selectedId.value).toBe('s2'));
    expect(settings.values.get('calvero.ws')).toBe('sample');
    actions.switchWorkspace('firm');
    expect(deps.clearSampleFragment).toHaveBeenCalledTimes(1);
  });

  it('follows the #sample fragment, leaving the view as it is', async () => {
    const { store, actions } = setUp({ open_workspace: (args) => opened(args.workspace as WorkspaceName) });
    await actions.load();
    store.view.value = 'help';
    actions.followFragment('#other');
    expect(store.workspace.value).toBe('firm');
    actions.followFragment('#sample');
    await vi.waitFor(() => expect(store.selectedId.value).toBe('s2'));
    expect(store.view.value).toBe('help');
  });

  it('selects a matter into the matter view and scrolls the document to its top', async () => {
    const { store, actions, deps } = setUp({ open_workspace: () => opened('firm') });
    await actions.load();
    store.view.value = 'help';
    actions.selectMatter('1');
    expect(store.selectedId.value).toBe('1');
    expect(store.view.value).toBe('matter');
    expect(deps.scrollDocumentTop).toHaveBeenCalled();
  });

  it('starts another view at the top of the document region', async () => {
    const { store, actions, deps } = setUp({ open_workspace: () => opened('firm') });
    await actions.load();
    const scrolls = deps.scrollDocumentTop as ReturnType<typeof vi.fn>;
    scrolls.mockClear();
    actions.toggleView('help');
    expect(store.view.value).toBe('help');
    actions.setView('help');  // already showing: stays where it is
    expect(scrolls).toHaveBeenCalledTimes(1);
    actions.toggleView('help');
    expect(store.view.value).toBe('matter');
    actions.switchWorkspace('sample');
    expect(scrolls).toHaveBeenCalledTimes(3);
  });
});

describe('changes made elsewhere', () => {
  const m4 = summary('4', '2026-03-04T09:00:00.000Z');
  const unreachable = new CommandError(
    'The shared workspace store at postgresql://calvero@db/calvero cannot be reached: the server refused the connection',
  );

  // A workspace whose change counter and list the test moves, as another
  // computer would.
  function watched() {
    const workspace = { counter: 5, matters: [m1, m2, m3], down: false, openFails: false };
    const answer = <T,>(value: () => T) => () => {
      if (workspace.down) throw unreachable;
      return value();
    };
    const setup = setUp({
      open_workspace: () => {
        if (workspace.down || workspace.openFails) throw unreachable;
        return opened('firm', { matters: workspace.matters, changes: workspace.counter });
      },
      changes: answer(() => ({ changes: workspace.counter })),
      list_matters: answer(() => ({ matters: workspace.matters, changes: workspace.counter })),
    });
    setup.deps.afterRefresh = vi.fn();
    return { ...setup, workspace };
  }

  it('fetches the list again when the counter moved, leaving the user where they were', async () => {
    const { commands, store, actions, deps, workspace } = watched();
    await actions.load();
    actions.selectMatter('1');
    actions.openDialog();
    store.view.value = 'help';
    store.newSet.value = new Set(['2']);

    await actions.checkForChanges();
    expect(commands.named('list_matters')).toHaveLength(0);

    workspace.counter = 6;
    workspace.matters = [m1, m2, m3, m4];
    await actions.checkForChanges();
    expect(commands.named('list_matters')).toHaveLength(1);
    expect(store.matters.value.map((m) => m.id)).toEqual(['1', '2', '3', '4']);
    expect(store.selectedId.value).toBe('1');
    expect(store.dialogOpen.value).toBe(true);
    expect(store.view.value).toBe('help');
    expect([...store.newSet.value]).toEqual(['2']);
    expect(deps.afterRefresh).toHaveBeenCalledTimes(1);

    await actions.checkForChanges();  // nothing new since
    expect(commands.named('list_matters')).toHaveLength(1);
  });

  it('says the workspace cannot be reached until it can, keeping what is shown, then catches up', async () => {
    const { commands, store, actions, workspace } = watched();
    await actions.load();
    workspace.down = true;
    await actions.checkForChanges();
    expect(store.connection.value).toBe(
      'The shared workspace store at postgresql://calvero@db/calvero cannot be reached: the server refused the ' +
        `connection. ${kKeepsTrying}`,
    );
    expect(store.matters.value).toHaveLength(3);
    expect(store.notice.value).toBeNull();

    // Back with nothing changed: the list is fetched once all the same.
    workspace.down = false;
    await actions.checkForChanges();
    expect(store.connection.value).toBeNull();
    expect(commands.named('list_matters')).toHaveLength(1);
  });

  it('opens a workspace that could not be opened as soon as it answers', async () => {
    const { store, actions, workspace } = watched();
    workspace.openFails = true;
    workspace.down = true;
    await actions.load();
    expect(store.ready.value).toBe(false);
    expect(store.loadFailure.value).toContain('cannot be reached');
    await actions.checkForChanges();
    expect(store.connection.value).toContain(kKeepsTrying);

    workspace.openFails = false;
    workspace.down = false;
    await actions.checkForChanges();
    expect(store.ready.value).toBe(true);
    expect(store.loadFailure.value).toBeNull();
    expect(store.connection.value).toBeNull();
    expect(store.matters.value).toHaveLength(3);
  });

  it('checks every kWatchMs, one check at a time, until told to stop', async () => {
    vi.useFakeTimers();
    try {
      const { commands, actions } = watched();
      await actions.load();
      const stop = actions.watchChanges();
      expect(commands.named('changes')).toHaveLength(0);
      await vi.advanceTimersByTimeAsync(kWatchMs);
      expect(commands.named('changes')).toHaveLength(1);
      await vi.advanceTimersByTimeAsync(kWatchMs);
      expect(commands.named('changes')).toHaveLength(2);
      stop();
      await vi.advanceTimersByTimeAsync(kWatchMs * 5);
      expect(commands.named('changes')).toHaveLength(2);
    } finally {
      vi.useRealTimers();
    }
  });
});
