// The selected matter's work panel: next action, conflict check, candidate
// deadlines with "Add to calendar", qualification, status with intake
// completion and the bundle export, and the timeline newest first.
import { useEffect, useState } from 'preact/hooks';

import { isNativeMode } from '../bridge/invoke';
import { useFrame, type Frame } from '../frame/store';
import { deadlineDays, formatDate, formatLongDate, panelWhen, todayIn } from '../matter/dates';
import { decisionLabel, kStatuses } from '../matter/labels';
import type { ConflictFlag, Matter } from '../matter/records';
import { addToCalendar } from '../matter/calendar';
import { change, download, ensureLoaded, exportBundle, loadedFor, showLine } from '../matter/state';
import type { MatterSummary } from '../types';
import '../matter/matter.css';

type Resolving = 'cleared' | 'confirmed';

function FlagBlock({ frame, matter, flag }: { frame: Frame; matter: Matter; flag: ConflictFlag }) {
  const [resolving, setResolving] = useState<Resolving | null>(null);
  const [note, setNote] = useState('');
  const [sending, setSending] = useState(false);
  const resolution = flag.resolution;
  const submit = async () => {
    if (!resolving || note.trim() === '') return;
    setSending(true);
    const done = await change(
      frame,
      'resolve_flag',
      { id: matter.id, flagId: flag.id, state: resolving, note },
      resolving === 'cleared' ? 'Flag cleared' : 'Conflict confirmed',
    );
    setSending(false);
    if (done) {
      setResolving(null);
      setNote('');
    }
  };
  return (
    <div class={`flag${resolution ? ' resolved' : ''}`}>
      <p class={`flag-head${flag.adverse ? ' adverse' : ''}`}>
        {flag.adverse ? 'Adverse match' : 'Possible match'}
        {' · '}
        <a
          href="#"
          onClick={(event) => {
            event.preventDefault();
            frame.actions.selectMatter(flag.matterId);
          }}
        >
          {flag.matterNo}
        </a>
      </p>
      <p class="flag-names">
        {flag.newParty} <span class="meta">({flag.newRole})</span> ~ {flag.matchedName}{' '}
        <span class="meta">({flag.matchedRole})</span>
      </p>
      <p class="meta">{flag.reason}</p>
      {resolution ? (
        <p class="flag-resolution">
          <strong>{resolution.state === 'cleared' ? 'Cleared' : 'Conflict confirmed'}</strong> by {resolution.by}:{' '}
          {resolution.note}
        </p>
      ) : resolving === null ? (
        <div class="flag-actions">
          <button type="button" class="button" onClick={() => setResolving('cleared')}>
            Clear
          </button>
          <button type="button" class="button" onClick={() => setResolving('confirmed')}>
            Confirm conflict
          </button>
        </div>
      ) : (
        <form
          class="flag-form"
          onSubmit={(event) => {
            event.preventDefault();
            void submit();
          }}
        >
          <label>
            {resolving === 'cleared' ? 'Why this is not a conflict' : 'What the firm will do'}
            <textarea rows={2} value={note} onInput={(event) => setNote(event.currentTarget.value)} />
          </label>
          <div class="flag-actions">
            <button
              type="button"
              class="button"
              onClick={() => {
                setResolving(null);
                setNote('');
              }}
            >
              Cancel
            </button>
            <button type="submit" class="button primary" disabled={note.trim() === '' || sending}>
              {resolving === 'cleared' ? 'Clear flag' : 'Confirm conflict'}
            </button>
          </div>
        </form>
      )}
    </div>
  );
}

// The deadlines card's "Add to calendar": this matter's deadlines as a
// calendar file, delivered like the bundle.
function CalendarButton({ frame, matterId }: { frame: Frame; matterId: string }) {
  const [running, setRunning] = useState(false);
  const onClick = async () => {
    setRunning(true);
    try {
      const notice = await addToCalendar(
        frame.actions.invoke, frame.store.workspace.peek(), matterId, isNativeMode(), download);
      frame.actions.showNotice(notice);
    } catch (error) {
      frame.actions.showNotice(error instanceof Error ? error.message : String(error));
    } finally {
      setRunning(false);
    }
  };
  return (
    <button type="button" class="button wide" disabled={running} onClick={() => void onClick()}>
      {running ? 'Writing the calendar file…' : 'Add to calendar'}
    </button>
  );
}

export function MatterPanel({ summary }: { summary: MatterSummary }) {
  const frame = useFrame();
  const { store, actions } = frame;
  const loaded = loadedFor(frame, summary.id);
  useEffect(() => {
    void ensureLoaded(frame, summary.id);
  }, [frame, summary.id, store.workspace.value]);

  if (!loaded) {
    return (
      <section class="card matter-panel">
        <h2>{summary.no}</h2>
      </section>
    );
  }

  const { matter, missingItems } = loaded;
  const busy = store.busy.value;
  const open = matter.conflicts.filter((f) => !f.resolution).length;
  const today = todayIn(new Date(), store.firm.value.timezone);
  const newestFirst = [...matter.timeline].sort((a, b) => (a.at < b.at ? 1 : a.at > b.at ? -1 : 0));

  return (
    <div class="matter-panel">
      <section class="card next-action" data-tour="next">
        <h2>Next action</h2>
        <p>{matter.nextAction.text}</p>
        <p class="meta">
          Due {formatLongDate(matter.nextAction.due)}. {matter.nextAction.why}
        </p>
      </section>

      <section class="card" data-tour="conflicts">
        <h2>
          Conflict check{' '}
          {open > 0 ? <span class="mark danger">{open} to review</span> : <span class="mark ok">clear</span>}
        </h2>
        {matter.conflicts.length === 0 ? (
          <p class="meta">
            No matches against the firm's other matters. Checked {formatDate(matter.conflictCheckedAt.slice(0, 10))}.
          </p>
        ) : (
          <>
            {matter.conflicts.map((flag) => (
              <FlagBlock key={flag.id} frame={frame} matter={matter} flag={flag} />
            ))}
            <p class="meta">Calvero flags; it never declines a matter. An attorney clears or confirms each flag.</p>
          </>
        )}
      </section>

      <section class="card" data-tour="deadlines">
        <h2>Candidate deadlines</h2>
        {matter.deadlines.length === 0 ? (
          <p class="meta">No dates in the call matched a rule in the table.</p>
        ) : (
          matter.deadlines.map((deadline) => {
            const days = deadlineDays(today, deadline.due);
            return (
              <div class="deadline">
                <p>
                  {formatLongDate(deadline.due)} <span class="pill verify">Verify this date</span>
                </p>
                <p class="deadline-title">
                  {deadline.title}
                  {days !== null && ` · ${days} days`}
                </p>
                <p class="meta">
                  {deadline.basis}. {deadline.rule}. Source:{' '}
                  {deadline.sourceLine.map((n, i) => (
                    <>
                      {i > 0 && ' '}
                      <a
                        href={`#transcript-line-${n}`}
                        onClick={(event) => {
                          event.preventDefault();
                          showLine(frame, n, false);
                        }}
                      >
                        line {n}
                      </a>
                    </>
                  ))}
                </p>
              </div>
            );
          })
        )}
        <p class="meta">Calendar prompts for attorney verification — not legal advice.</p>
        {matter.deadlines.length > 0 && <CalendarButton frame={frame} matterId={matter.id} />}
      </section>

      <section class="card">
        <h2>Qualification</h2>
        <p>
          <strong>{decisionLabel(matter.qualification.decision)}</strong> {matter.qualification.reason}
        </p>
        {matter.escalations.map((escalation) => (
          <p class={`escalation${escalation.level === 'urgent' ? ' urgent' : ''}`}>
            {escalation.level === 'urgent' ? 'Urgent' : 'Soon'}: {escalation.reason}
          </p>
        ))}
      </section>

      <section class="card" data-tour="complete">
        <h2>Status</h2>
        <label class="status-field">
          Matter status
          <select
            value={matter.status}
            onChange={(event) => {
              const status = event.currentTarget.value;
              if (status === matter.status) return;
              event.currentTarget.value = matter.status;
              void change(frame, 'move_status', { id: matter.id, status });
            }}
          >
            {kStatuses.map(([id, label]) => (
              <option value={id} disabled={id === 'intake-complete' && matter.status !== 'intake-complete'}>
                {label}
              </option>
            ))}
          </select>
        </label>
        {matter.status === 'new' && (
          <>
            {missingItems.length > 0 && <p class="meta">Before intake is complete: {missingItems.join('; ')}.</p>}
            <button
              type="button"
              class="button primary wide"
              disabled={missingItems.length > 0 || busy === 'complete'}
              onClick={async () => {
                const token = actions.beginBusy('complete');
                try {
                  await change(frame, 'complete_intake', { id: matter.id }, 'Intake complete');
                } finally {
                  actions.endBusy(token);
                }
              }}
            >
              {busy === 'complete' ? 'Completing…' : 'Mark intake complete'}
            </button>
          </>
        )}
        <button
          type="button"
          class="button wide"
          disabled={busy === 'export'}
          onClick={() => void exportBundle(frame, matter.id, isNativeMode())}
        >
          {busy === 'export' ? 'Building the bundle…' : 'Export matter bundle'}
        </button>
      </section>

      <section class="card">
        <h2>Contact timeline</h2>
        <ul class="panel-timeline">
          {newestFirst.map((entry) => (
            <li>
              {panelWhen(entry.at)} — {entry.title}
            </li>
          ))}
        </ul>
      </section>
    </div>
  );
}
