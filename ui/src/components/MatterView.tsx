// The matter document of the selected matter: a file memo whose facts carry
// note numbers that lead to the transcript line they came from.
import type { ComponentChildren } from 'preact';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';

import { useFrame, type Frame } from '../frame/store';
import { clockAndDay, documentWhen, formatCallClock, formatLongDate } from '../matter/dates';
import { areaLabel, kPipeline, statusLabel } from '../matter/labels';
import {
  beginningOf,
  callerFacts,
  documentNotes,
  kLongValue,
  noteRuns,
  type NoteNumbers,
  type NoteRef,
} from '../matter/notes';
import type { CiteList, Matter, TranscriptLine } from '../matter/records';
import { change, ensureLoaded, loadedFor, matterState, refreshRecording, showLine } from '../matter/state';
import type { MatterSummary } from '../types';
import '../matter/matter.css';
import { WindowedList } from './WindowedList';

function NoteLink({ at: { line, note }, frame }: { at: NoteRef; frame: Frame }) {
  return (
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
  );
}

// A cite's note numbers; in a long list, consecutive numbers as a range
// whose two ends each lead to their own line.
function Notes({ cite, notes, frame }: { cite: CiteList | undefined; notes: NoteNumbers; frame: Frame }) {
  const runs = noteRuns(notes.of(cite));
  if (runs.length === 0) return null;
  return (
    <sup class="note-refs">
      {runs.map(({ from, to }, i) => (
        <>
          {i > 0 && (
            <>
              ,<wbr />
            </>
          )}
          <NoteLink at={from} frame={frame} />
          {to !== from && (
            <>
              –<NoteLink at={to} frame={frame} />
            </>
          )}
        </>
      ))}
    </sup>
  );
}

// A fact's value and its note numbers; a very long value (an account that
// runs through a whole long call) by its beginning, with a control after
// the note numbers that shows all of it.
function FactValue({ value, children }: { value: string; children: ComponentChildren }) {
  const [whole, setWhole] = useState(false);
  if (value.length <= kLongValue) {
    return (
      <>
        {value}
        {children}
      </>
    );
  }
  return (
    <>
      {whole ? value : beginningOf(value)}
      {children}{' '}
      <button type="button" class="link-button" aria-expanded={whole} onClick={() => setWhole(!whole)}>
        {whole ? 'Show less' : `Show all ${value.length.toLocaleString('en-US')} characters`}
      </button>
    </>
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

// The first line numbered n in the matter's intakes taken in order. Lines
// are numbered from 1 without gaps, so line n is at its place; a table of
// every line is made only for a record numbered otherwise.
function lineFinder(matter: Matter): (n: number) => TranscriptLine | undefined {
  const { intakes } = matter;
  if (intakes.every((intake) => intake.lines.every((line, i) => line.n === i + 1))) {
    return (n) => {
      for (const intake of intakes) {
        const line = intake.lines[n - 1];
        if (line) return line;
      }
      return undefined;
    };
  }
  const table = new Map<number, TranscriptLine>();
  for (const intake of intakes) for (const line of intake.lines) if (!table.has(line.n)) table.set(line.n, line);
  return (n) => table.get(n);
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

// Above this many lines (or notes), a list has only the items near the
// viewport on the page: each line on the page takes some tenths of a
// millisecond to build and lay out, and a long call would hold the page for
// seconds.
// Shorter lists are whole, so that the browser's find in page sees every
// line of an ordinary call.
const kWholeListUpTo = 500;

// An item's place in a windowed list: its position and the list's length,
// for assistive technology that sees only the items on the page.
type Place = [number, number];

function placeOf(place: Place | undefined) {
  return place ? { 'aria-posinset': place[0], 'aria-setsize': place[1] } : {};
}

function TranscriptItem(props: { line: TranscriptLine; highlighted: boolean; place?: Place }) {
  const { line, highlighted, place } = props;
  return (
    <li
      id={`transcript-line-${line.n}`}
      class={`transcript-line ${line.speaker === 'agent' ? 'agent' : 'caller'}${highlighted ? ' highlighted' : ''}`}
      {...placeOf(place)}
    >
      <span class="line-no">{line.n}</span>
      <span class="line-time">{line.t !== undefined ? formatCallClock(line.t) : ''}</span>
      <span class="line-speaker">{line.speaker === 'agent' ? 'Intake line' : 'Caller'}</span>
      <span class="line-text">{line.text}</span>
    </li>
  );
}

// The call's lines. A long call's list is windowed, and hands the view the
// function that brings one of its lines on the page (by its number: the
// first line of that number, as for the note numbers).
function TranscriptLines(props: {
  lines: TranscriptLine[];
  highlighted: number | null;
  onReveal: (reveal: ((line: number) => void) | null) => void;
}) {
  const { lines, highlighted, onReveal } = props;
  if (lines.length <= kWholeListUpTo) {
    return (
      <ol class="transcript">
        {lines.map((line) => (
          <TranscriptItem line={line} highlighted={highlighted === line.n} />
        ))}
      </ol>
    );
  }
  return (
    <WindowedList
      class="transcript"
      count={lines.length}
      item={(i) => (
        <TranscriptItem
          key={i}
          line={lines[i]}
          highlighted={highlighted === lines[i].n}
          place={[i + 1, lines.length]}
        />
      )}
      onReveal={(reveal) => {
        if (!reveal) return onReveal(null);
        onReveal((n) => {
          const index = lines.findIndex((line) => line.n === n);
          if (index >= 0) reveal(index);
        });
      }}
    />
  );
}

function NoteItem(props: { frame: Frame; n: number; line: TranscriptLine | undefined; place?: Place }) {
  const { frame, n, line, place } = props;
  // A windowed list's first item on the page is seldom the first note.
  return (
    <li {...(place ? { value: place[0] } : {})} {...placeOf(place)}>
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
}

// The notes, one per cited line: an account that cites every answer of a
// long call has as many notes as the call has lines, and is windowed too.
function NoteList(props: { frame: Frame; lines: number[]; findLine: (n: number) => TranscriptLine | undefined }) {
  const { frame, lines, findLine } = props;
  if (lines.length <= kWholeListUpTo) {
    return (
      <ol class="notes">
        {lines.map((n) => (
          <NoteItem frame={frame} n={n} line={findLine(n)} />
        ))}
      </ol>
    );
  }
  return (
    <WindowedList
      class="notes"
      count={lines.length}
      item={(i) => <NoteItem key={i} frame={frame} n={lines[i]} line={findLine(lines[i])} place={[i + 1, lines.length]} />}
    />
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
  // What the document derives from the record, once for each record: a long
  // call has tens of thousands of lines and notes.
  const derived = useMemo(() => {
    if (!loaded) return null;
    const notes = documentNotes(loaded.matter, loaded.summaryParts);
    const { intakes } = loaded.matter;
    return {
      lines: intakes.length === 1 ? intakes[0].lines : intakes.flatMap((intake) => intake.lines),
      notes,
      noteLines: notes.lines(),
      findLine: lineFinder(loaded.matter),
    };
  }, [loaded]);

  useEffect(() => {
    void ensureLoaded(frame, summary.id);
  }, [frame, summary.id, store.workspace.value]);
  useEffect(() => {
    if (loaded) void refreshRecording(frame);
  }, [loaded]);
  // A transcript line chosen from the search hits, once the matter is shown
  // (a windowed transcript has handed over its reveal by then).
  useEffect(() => {
    if (!loaded || pendingLine === null) return;
    state.pendingLine.value = null;
    showLine(frame, pendingLine, true);
  }, [loaded, pendingLine]);

  if (!loaded || !derived) {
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
  const { lines: allLines, notes, noteLines, findLine } = derived;
  const hasIntake = matter.intakes.length > 0;
  const facts = hasIntake ? callerFacts(matter) : [];
  const timeline = [...matter.timeline].sort((a, b) => (a.at < b.at ? -1 : a.at > b.at ? 1 : 0));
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
                  <FactValue value={fact.value}>
                    <Notes cite={fact.cite} notes={notes} frame={frame} />
                  </FactValue>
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

      {noteLines.length > 0 && (
        <>
          <h2>Notes</h2>
          <NoteList frame={frame} lines={noteLines} findLine={findLine} />
        </>
      )}

      {hasIntake && (
        <>
          <h2>Transcript</h2>
          <TranscriptLines
            lines={allLines}
            highlighted={highlighted}
            onReveal={(reveal) => (state.revealLine = reveal)}
          />
        </>
      )}

      <p class="running-foot">{matter.no} · Powered by Veltrix</p>
    </article>
  );
}
