// Settings for this computer alone, never for the workspace: the name of
// whoever uses it, which goes on their resolutions, timeline entries and
// exports, and the shared workspace it works in — the firm's PostgreSQL
// store — or none, for the workspace kept on this computer. The core checks
// a new address before it saves anything; what it says, plainly, stands
// beside the buttons.
import { useEffect, useState } from 'preact/hooks';

import { useFrame } from '../frame/store';
import type { Computer } from '../types';

type Outcome = { ok: boolean; text: string };

function messageOf(error: unknown): string {
  return error instanceof Error && error.message ? error.message : 'The settings could not be saved.';
}

export function ComputerSettings() {
  const { store, actions } = useFrame();
  const [computer, setComputer] = useState<Computer | null>(null);
  const [name, setName] = useState('');
  const [address, setAddress] = useState('');
  // A password typed here; a kept one never reaches the page.
  const [password, setPassword] = useState('');
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  const [working, setWorking] = useState(false);

  const show = (answer: Computer) => {
    setComputer(answer);
    setName(answer.userName);
    setAddress(answer.storeAddress);
    setPassword('');
  };

  useEffect(() => {
    let alive = true;
    void (actions.invoke('get_computer', {}) as Promise<Computer>)
      .then((answer) => {
        if (alive) show(answer);
      })
      .catch(() => {
        // Nothing to show: the section stays as it is.
      });
    return () => {
      alive = false;
    };
  }, [actions]);

  const givenBy = computer?.storeGivenBy;
  // Until this computer's settings have come, nothing typed could be kept.
  const loading = computer === null;

  async function onCheck() {
    setOutcome(null);
    setWorking(true);
    try {
      const args: Record<string, unknown> = { storeAddress: address.trim() };
      if (password !== '') args.storePassword = password;
      const answer = (await actions.invoke('check_store', args)) as { location: string };
      setOutcome({ ok: true, text: `Calvero reached ${answer.location}.` });
    } catch (error) {
      setOutcome({ ok: false, text: messageOf(error) });
    } finally {
      setWorking(false);
    }
  }

  async function onSave() {
    setOutcome(null);
    setWorking(true);
    try {
      const args: Record<string, unknown> = { userName: name };
      if (!givenBy) args.storeAddress = address.trim();
      if (password !== '') args.storePassword = password;
      const answer = (await actions.invoke('save_computer', args)) as Computer;
      show(answer);
      if (answer.storeChanged) {
        setOutcome({
          ok: true,
          text: answer.storeAddress
            ? `Saved. This computer now works in the shared workspace at ${answer.location}.`
            : "Saved. This computer now works in its own workspace.",
        });
        // Another store: the workspace is opened again from it.
        await actions.load();
      } else {
        setOutcome({ ok: true, text: 'Saved.' });
      }
    } catch (error) {
      setOutcome({ ok: false, text: messageOf(error) });
    } finally {
      setWorking(false);
    }
  }

  return (
    <section aria-labelledby="computer-settings-title">
      <h2 id="computer-settings-title">This computer</h2>
      <p>These settings belong to this computer only; the workspace and the other computers keep their own.</p>
      <label class="settings-field">
        Your name
        <input
          type="text"
          value={name}
          autocomplete="name"
          disabled={loading}
          onInput={(e) => setName(e.currentTarget.value)}
        />
        <span class="meta">Shown on the flags you resolve, the entries you make and the bundles you export.</span>
      </label>

      <h3>Shared workspace</h3>
      <p>
        For a firm with several computers: one matter list, one numbering and one conflict check across every
        matter, kept on the firm's PostgreSQL server. Leave the address empty to keep the workspace on this computer.
        {store.workspace.value === 'sample' && ' The sample workspace is shared too while an address is set.'}
      </p>
      {givenBy && (
        <p class="meta">
          Calvero was started with {givenBy}, which chooses the workspace for as long as it runs; the address here
          applies when it starts without it.
        </p>
      )}
      <div class="settings-row">
        <label class="settings-field">
          Server address
          <input
            type="text"
            value={address}
            placeholder="postgresql://calvero@server.example/calvero"
            autocomplete="off"
            spellcheck={false}
            disabled={loading || Boolean(givenBy)}
            onInput={(e) => setAddress(e.currentTarget.value)}
          />
        </label>
        <label class="settings-field">
          Server password
          <input
            type="password"
            value={password}
            autocomplete="new-password"
            placeholder={computer?.storePasswordKept ? '••••••••' : ''}
            disabled={loading}
            onInput={(e) => setPassword(e.currentTarget.value)}
          />
        </label>
      </div>
      <p class="meta">
        The password is kept in this computer's keyring, never in a file; a password in ~/.pgpass works too.
      </p>
      <div class="settings-actions">
        <button type="button" class="button" disabled={working || address.trim() === ''} onClick={() => void onCheck()}>
          Check connection
        </button>
        <button type="button" class="button primary" disabled={loading || working} onClick={() => void onSave()}>
          Save for this computer
        </button>
        {outcome &&
          (outcome.ok ? (
            <span class="meta" role="status">
              {outcome.text}
            </span>
          ) : (
            <span class="settings-refusal" role="alert">
              {outcome.text}
            </span>
          ))}
      </div>
    </section>
  );
}
