// The matter document of the selected matter: a file memo whose facts carry
// note numbers that lead to the transcript line they came from.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';

import { useFrame, type Frame } from '../frame/store';
import { clockAndDay, documentWhen, formatCallClock, formatLongDate } from '../matter/dates';
import { areaLabel, kPipeline, statusLabel } from '../matter/labels';
import { callerFacts, documentNotes, type NoteNumbers } from '../matter/notes';
import type { CiteList, Matter, TranscriptLine } from '../matter/records';
import { change, ensureLoaded, loadedFor, matterState, refreshRecording, showLine } from '../matter/state';
import type { MatterSummary } from '../types';
import '../matter/matter.css';

function Notes({ cite, notes, frame }: { cite: CiteList | undefined; notes: NoteNumbers; frame: Frame }) {
  const list = notes.of(cite);
  if (list.length === 0) return null;
  return (
    <sup class="note-refs">
      {list.map(({ line, note }, i) => (
        <>
          {i > 0 && (
            <>
              ,<wbr />
            </>
          )}
          <a
            href={`#transcript-line-${line}`}
            class="note-ref"
            title={`Transcript line ${line}`}
            onClick={(event) => {
              event.preventDefault();
              showLine(frame, line, true);
            }}
          >
            {note}
          </a>
        </>
      ))}
    </sup>
  );
}

function callLine(matter: Matter, zone: string): string {
  const intake = matter.intakes[0];
  if (!intake) return `Opened ${formatLongDate(matter.createdAt.slice(0, 10))}`;
  const origin = intake.source === 'voice-line' ? 'intake line call' : 'call recording';
  const local = clockAndDay(intake.startedAt, zone);
  let line = local ? `From the ${origin} at ${local.time}, ${formatLongDate(local.day)}` : `From the ${origin}`;
  if (intake.callerNumber) line += ` · ${intake.callerNumber}`;
  return line;
}

function StatusSteps({ status }: { status: string }) {
  const at = kPipeline.indexOf(status);
  return (
    <ol class="status-steps" aria-label="Status">
      {kPipeline.map((step, i) => (
        <li class={`pill${at >= 0 && i <= at ? ' lit' : ''}`}>{statusLabel(step)}</li>
      ))}
      {at < 0 && <li class="pill lit">{statusLabel(status)}</li>}
    </ol>
  );
}

function lineFinder(matter: Matter): (n: number) => TranscriptLine | undefined {
  const lines = new Map<number, TranscriptLine>();
  for (const intake of matter.intakes) for (const line of intake.lines) if (!lines.has(line.n)) lines.set(line.n, line);
  return (n) => lines.get(n);
}

function AttachControl({ frame, id }: { frame: Frame; id: string }) {
  return (
    <label class="attach">
      Attach a document
      <input
        type="file"
        class="visually-hidden"
        onChange={(event) => {
          const input = event.currentTarget;
          const file = input.files?.[0];
          input.value = '';
          if (!file) return;
          void change(frame, 'attach_document', { id, name: file.name, type: file.type }, `Attached ${file.name}`, file);
        }}
      />
    </label>
  );
}

// A long call is put on the page a few thousand lines at a time, the first
// at once, so that the matter shows straight away and the page stays
// responsive while the rest follows; with `all` (a jump to a line not on the
// page yet) the whole call is put there at once.
const kFirstLines = 400;
const kMoreLines = 2000;

function useLinesShown(total: number, key: string, all: boolean): number {
  const [shown, setShown] = useState({ key, count: Math.min(total, kFirstLines) });
  const current = shown.key === key ? shown.count : Math.min(total, kFirstLines);
  useEffect(() => {
    if (shown.key !== key) {
      setShown({ key, count: Math.min(total, kFirstLines) });
      return;
    }
    if (all && shown.count < total) {
      setShown({ key, count: total });
      return;
    }
    if (shown.count >= total) return;
    // After the page has painted what it has.
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => setShown({ key, count: Math.min(total, shown.count + kMoreLines) }), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      if (timer !== undefined) clearTimeout(timer);
    };
  }, [key, total, all, shown]);
  return all ? total : Math.min(total, Math.max(current, kFirstLines));
}

// The call's lines, put on the page as useLinesShown lets them; keyed by the
// matter alone, so that a change to the open matter keeps the lines already
// on the page, and the reader's place. A list still being filled says so
// (data-partial), for a jump to a line not on the page yet.
function TranscriptLines(props: { matterId: string; lines: TranscriptLine[]; highlighted: number | null; all: boolean }) {
  const { lines, highlighted } = props;
  const shown = useLinesShown(lines.length, props.matterId, props.all);
  return (
    <ol class="transcript" data-partial={shown < lines.length ? '' : undefined}>
      {lines.slice(0, shown).map((line) => (
        <li
          id={`transcript-line-${line.n}`}
          class={`transcript-line ${line.speaker === 'agent' ? 'agent' : 'caller'}${
            highlighted === line.n ? ' highlighted' : ''
          }`}
        >
          <span class="line-no">{line.n}</span>
          <span class="line-time">{line.t !== undefined ? formatCallClock(line.t) : ''}</span>
          <span class="line-speaker">{line.speaker === 'agent' ? 'Intake line' : 'Caller'}</span>
          <span class="line-text">{line.text}</span>
        </li>
      ))}
    </ol>
  );
}

// The notes, one per cited line, filled in the same way: an account that
// cites every answer of a long call has as many notes as the call has lines.
function NoteList(props: {
  frame: Frame;
  matterId: string;
  lines: number[];
  findLine: (n: number) => TranscriptLine | undefined;
}) {
  const { frame, lines, findLine } = props;
  const shown = useLinesShown(lines.length, props.matterId, false);
  return (
    <ol class="notes">
      {lines.slice(0, shown).map((n) => {
        const line = findLine(n);
        return (
          <li>
            <a
              href={`#transcript-line-${n}`}
              onClick={(event) => {
                event.preventDefault();
                showLine(frame, n, true);
              }}
            >
              Line {n}
            </a>
            {line && (
              <>
                {line.t !== undefined && ` (${formatCallClock(line.t)})`}
                {`, ${line.speaker === 'agent' ? 'intake line' : 'caller'}: “${line.text}”`}
              </>
            )}
          </li>
        );
      })}
    </ol>
  );
}

export function MatterView({ summary }: { summary: MatterSummary }) {
  const frame = useFrame();
  const { store } = frame;
  const state = matterState(store);
  const loaded = loadedFor(frame, summary.id);
  const highlighted = state.highlighted.value;
  const pendingLine = state.pendingLine.value;
  const recordingUrl = state.recordingUrl.value;
  const articleRef = useRef<HTMLElement>(null);
  const loadedMatter = loaded?.matter;
  // One array for as long as the record is the same, so that the lines
  // already on the page are not compared again on every change elsewhere.
  const allLines = useMemo(() => (loadedMatter ? loadedMatter.intakes.flatMap((intake) => intake.lines) : []), [
    loadedMatter,
  ]);

  useEffect(() => {
    void ensureLoaded(frame, summary.id);
  }, [frame, summary.id, store.workspace.value]);
  useEffect(() => {
    if (loaded) void refreshRecording(frame);
  }, [loaded]);
  // A transcript line chosen from the search hits, once its line is on the page.
  useEffect(() => {
    if (!loaded || pendingLine === null) return;
    state.pendingLine.value = null;
    showLine(frame, pendingLine, true);
  }, [loaded, pendingLine]);

  if (!loaded) {
    const failure = state.failure.value;
    return (
      <article class="document-body matter-view" ref={articleRef}>
        <h1>{summary.title}</h1>
        <p class="meta">{failure ?? summary.no}</p>
      </article>
    );
  }

  const { matter, summaryParts, conversationWarning } = loaded;
  const zone = store.firm.value.timezone;
  const notes = documentNotes(matter, summaryParts);
  const hasIntake = matter.intakes.length > 0;
  const facts = hasIntake ? callerFacts(matter) : [];
  const timeline = [...matter.timeline].sort((a, b) => (a.at < b.at ? -1 : a.at > b.at ? 1 : 0));
  const findLine = lineFinder(matter);
  const first = matter.intakes[0];
  const transcriptCount = first ? first.lines.length : 0;

  return (
    <article class="document-body matter-view" ref={articleRef}>
      <p class="meta">
        Matter file · {matter.no} · {areaLabel(matter.area)}
        {matter.synthetic && (
          <>
            {' · '}
            <span class="tag">Synthetic records</span>
          </>
        )}
      </p>
      <h1>{matter.title}</h1>
      <p class="meta">{callLine(matter, zone)}</p>
      <StatusSteps status={matter.status} />

      <h2 data-tour="summary">Summary</h2>
      {conversationWarning && (
        <p class="summary-warning" role="note">
          {conversationWarning}
        </p>
      )}
      <p class="summary">
        {summaryParts.map((part) => (
          <>
            {part.text}
            <Notes cite={part.cite} notes={notes} frame={frame} />{' '}
          </>
        ))}
      </p>

      <h2>Parties</h2>
      <table class="parties">
        <thead>
          <tr>
            <th>Name</th>
            <th>Role</th>
            <th>Contact</th>
          </tr>
        </thead>
        <tbody>
          {matter.parties.map((party) => {
            const contact = [party.phone, party.email, party.note].filter((v): v is string => !!v).join(' · ');
            return (
              <tr>
                <td>
                  {party.name}
                  <Notes cite={party.cite} notes={notes} frame={frame} />
                </td>
                <td>{party.role}</td>
                <td>{contact || '—'}</td>
              </tr>
            );
          })}
        </tbody>
      </table>

      {hasIntake && (
        <>
          <h2>What the caller told us</h2>
          <dl class="facts">
            {facts.map((fact) => (
              <div class="fact">
                <dt>{fact.label}</dt>
                <dd>
                  {fact.value}
                  <Notes cite={fact.cite} notes={notes} frame={frame} />
                </dd>
              </div>
            ))}
          </dl>
        </>
      )}

      <h2>Contact timeline</h2>
      <ul class="timeline">
        {timeline.map((entry) => (
          <li>
            {documentWhen(entry.at, zone)} — {entry.title}
            {entry.detail && <span class="meta quiet"> · {entry.detail}</span>}
            {entry.by && <span class="meta quiet"> · by {entry.by}</span>}
          </li>
        ))}
      </ul>

      <h2>Documents</h2>
      {recordingUrl && (
        <figure class="recording">
          <figcaption>Call recording</figcaption>
          <audio controls preload="metadata" src={recordingUrl} />
        </figure>
      )}
      <ul class="documents">
        {matter.documents.map((doc) => (
          <li>
            {doc.name} <span class="meta">· {doc.kind} · {Math.round(doc.size / 1024)} KB</span>
          </li>
        ))}
        {first && (
          <li>
            Call transcript{' '}
            <span class="meta">
              · {transcriptCount} lines
              {first.durationSecs !== undefined && ` · ${formatCallClock(first.durationSecs)}`}
            </span>
          </li>
        )}
        {first?.recordingUrl && (
          <li>
            Recording on the intake line <span class="meta">· {first.recordingUrl}</span>
          </li>
        )}
      </ul>
      <AttachControl frame={frame} id={matter.id} />

      {notes.lines().length > 0 && (
        <>
          <h2>Notes</h2>
          <NoteList frame={frame} matterId={matter.id} lines={notes.lines()} findLine={findLine} />
        </>
      )}

      {hasIntake && (
        <>
          <h2>Transcript</h2>
          <TranscriptLines
            matterId={matter.id}
            lines={allLines}
            highlighted={highlighted}
            all={pendingLine !== null}
          />
        </>
      )}

      <p class="running-foot">{matter.no} · Powered by Veltrix</p>
    </article>
  );
}
