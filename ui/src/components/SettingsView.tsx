// Settings: the firm profile, the intake line of the firm workspace, the
// exports of every matter (the bundle, and the calendar of the open matters'
// deadlines) and this computer's own settings. The form edits a copy of the
// frame's profile, taken again whenever that profile changes; a save hands
// the saved profile back.
import { useEffect, useRef, useState } from 'preact/hooks';

import { isNativeMode } from '../bridge/invoke';
import { useFrame } from '../frame/store';
import { ComputerSettings } from './ComputerSettings';
import { kBuild } from '../guide/build_settings';
import { downloadBlob, exportEveryMatter } from '../guide/export_all';
import {
  kPracticeAreas,
  postCallAddress,
  profileForSave,
  withArea,
  withFirmKey,
  withHomeState,
} from '../guide/settings_form';
import '../guide/guide.css';
import { addToCalendar } from '../matter/calendar';
import type { Firm } from '../types';

export const kUnknownZone = 'Unknown time zone. Use a zone name such as America/New_York.';
export const kBlankName = "Enter the firm's name: it heads the workspace and names its exports.";

// The two buttons that save; what a save has to say appears beside the one
// that was pressed.
type SaveButton = 'save' | 'check';

function messageOf(error: unknown): string {
  return error instanceof Error && error.message ? error.message : 'The settings could not be saved.';
}

export function SettingsView() {
  const { store, actions } = useFrame();
  const profile = store.firm.value;
  const sample = store.workspace.value === 'sample';
  const pulling = store.busy.value === 'pull';

  const [form, setForm] = useState<Firm>(profile);
  const nameRef = useRef<HTMLInputElement>(null);
  // A secret typed here; the stored one never reaches the page.
  const [secret, setSecret] = useState('');
  // The key as typed: the profile takes it trimmed, but the field keeps the
  // spaces so that a key with inner spaces can be typed letter by letter.
  const [keyTyped, setKeyTyped] = useState(profile.intakeLine?.firmKey ?? '');
  const [saved, setSaved] = useState(false);
  const [refusal, setRefusal] = useState<{ at: SaveButton; text: string } | null>(null);
  const [nameError, setNameError] = useState<string | null>(null);

  useEffect(() => {
    setForm(profile);
    setNameError(null);
    setSecret('');
    setKeyTyped(profile.intakeLine?.firmKey ?? '');
  }, [profile]);

  // Saves the form; true when everything in it was saved. A profile saved
  // without its secret (no keyring in this session) is in the frame, yet the
  // save did not fully succeed.
  async function save(at: SaveButton): Promise<boolean> {
    setRefusal(null);
    setSaved(false);
    if (form.name.trim() === '') {
      setNameError(kBlankName);
      nameRef.current?.focus();
      return false;
    }
    try {
      const { known } = (await actions.invoke('known_zone', {
        workspace: store.workspace.peek(),
        zone: form.timezone,
      })) as { known: boolean };
      if (!known) {
        setRefusal({ at: 'save', text: kUnknownZone });
        return false;
      }
      const args: Record<string, unknown> = { workspace: store.workspace.peek(), firm: profileForSave(form) };
      if (secret.trim() !== '') args.secret = secret.trim();
      const answer = (await actions.invoke('save_firm', args)) as { firm: Firm; secretNotKept?: string };
      store.firm.value = answer.firm;
      if (answer.secretNotKept) {
        setRefusal({ at, text: answer.secretNotKept });
        return false;
      }
      return true;
    } catch (error) {
      setRefusal({ at, text: messageOf(error) });
      return false;
    }
  }

  async function onSave() {
    if (await save('save')) setSaved(true);
  }

  async function onSaveAndCheck() {
    if (await save('check')) await actions.pullInbox();
  }

  const refusalAt = (at: SaveButton) =>
    refusal?.at === at && (
      <span class="settings-refusal" role="alert">
        {refusal.text}
      </span>
    );

  async function onExport() {
    try {
      const notice = await exportEveryMatter(
        actions.invoke,
        store.workspace.peek(),
        store.firm.peek().name,
        store.matters.peek().length,
      );
      actions.showNotice(notice);
    } catch {
      // A failed export ends without a notice.
    }
  }

  // Every open matter's candidate deadlines as one calendar file; a refusal
  // (no open matter has one) is said in the notice.
  async function onCalendar() {
    try {
      actions.showNotice(await addToCalendar(actions.invoke, store.workspace.peek(), null, isNativeMode(), downloadBlob));
    } catch (error) {
      actions.showNotice(error instanceof Error ? error.message : String(error));
    }
  }

  const firmKey = form.intakeLine?.firmKey ?? '';
  const hasSecret = secret.trim() !== '' || profile.hasSecret === true;

  return (
    <article class="document-body settings-view">
      <h1>Settings</h1>
      <p class="meta">{sample ? 'Sample workspace · Synthetic records' : form.name}</p>

      <h2>The firm</h2>
      <label class="settings-field">
        Firm name
        <input
          type="text"
          ref={nameRef}
          value={form.name}
          aria-invalid={nameError ? 'true' : undefined}
          aria-describedby={nameError ? 'firm-name-error' : undefined}
          onInput={(e) => {
            const name = e.currentTarget.value;
            setForm({ ...form, name });
            setNameError(name.trim() === '' ? kBlankName : null);
          }}
        />
        {nameError && (
          <span class="field-error" id="firm-name-error">
            {nameError}
          </span>
        )}
      </label>
      <div class="settings-row">
        <label class="settings-field">
          Home state
          <input
            type="text"
            maxLength={2}
            value={form.state}
            onInput={(e) => {
              const next = withHomeState(form, e.currentTarget.value);
              e.currentTarget.value = next.state;
              setForm(next);
            }}
          />
        </label>
        <label class="settings-field">
          Time zone
          <input
            type="text"
            value={form.timezone}
            onInput={(e) => setForm({ ...form, timezone: e.currentTarget.value })}
          />
        </label>
      </div>
      <fieldset class="settings-areas">
        <legend>Practice areas — calls outside these are marked Refer</legend>
        {kPracticeAreas.map((area) => (
          <label key={area.key}>
            <input
              type="checkbox"
              checked={form.areas.includes(area.key)}
              onChange={(e) => setForm(withArea(form, area.key, e.currentTarget.checked))}
            />
            {area.label}
          </label>
        ))}
      </fieldset>
      <div class="settings-actions">
        <button type="button" class="button primary" onClick={() => void onSave()}>
          Save
        </button>
        {saved && <span class="meta">Saved.</span>}
        {refusalAt('save')}
      </div>

      <h2>Intake line</h2>
      <p>
        After-hours calls answered by the intake line arrive here as matter files. Calvero checks for new calls every
        time it opens.
      </p>
      {sample ? (
        <p class="meta">The sample workspace is not connected to a phone line.</p>
      ) : (
        <>
          <div class="settings-row">
            <label class="settings-field">
              Firm key
              <input
                type="text"
                value={keyTyped}
                autocomplete="off"
                onInput={(e) => {
                  setKeyTyped(e.currentTarget.value);
                  setForm(withFirmKey(form, e.currentTarget.value));
                }}
              />
            </label>
            <label class="settings-field">
              Signing secret
              <input
                type="password"
                value={secret}
                autocomplete="new-password"
                placeholder={profile.hasSecret ? '••••••••' : ''}
                onInput={(e) => setSecret(e.currentTarget.value)}
              />
            </label>
          </div>
          <p class="meta post-call-address">
            Post-call address for the voice line: <code>{postCallAddress(kBuild.serviceOrigin, firmKey)}</code>
          </p>
          <div class="settings-actions">
            <button
              type="button"
              class="button primary"
              disabled={pulling || !hasSecret}
              onClick={() => void onSaveAndCheck()}
            >
              {pulling ? 'Checking…' : 'Save and check for new calls'}
            </button>
            {refusalAt('check')}
          </div>
        </>
      )}

      <h2>Export</h2>
      <p>
        Every matter in this workspace — matter files, transcripts, documents and a manifest — in one bundle. Only this
        workspace's records are included.
      </p>
      <p>
        <button type="button" class="button" onClick={() => void onExport()}>
          Export every matter
        </button>
      </p>
      <p>
        The candidate deadlines of every open matter as a calendar file (.ics) for Outlook, Apple Calendar or Google
        Calendar: one all-day event per deadline, with reminders. Import the file again after a change and the events
        update in place.
      </p>
      <p>
        <button type="button" class="button" onClick={() => void onCalendar()}>
          Add to calendar
        </button>
      </p>

      <ComputerSettings />
    </article>
  );
}
