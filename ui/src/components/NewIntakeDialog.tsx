// The new-intake dialog, "Add a call": a transcript pasted or loaded from a
// file, an optional recording, when the call came in and from which number.
// The core builds and stores the matter; the dialog then plays the build
// account line by line and hands the new matter to the frame. When the core
// finds no conversation in the transcript it builds nothing and says so, and
// the dialog lets the user go back to the form or build it anyway.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';

import { useFrame } from '../frame/store';
import {
  checkForm,
  kFinalPause,
  kLinePause,
  kTranscriptAccept,
  readTranscriptFile,
  toLocalInput,
  transcriptFileDetails,
} from '../matter/intake_form';
import type { AddCallAnswer, AddCallQuestion } from '../matter/records';
import { applyAnswer } from '../matter/state';
import {
  addCallRequest,
  kLargeTranscriptBytes,
  kSniffBytes,
  looksBinary,
  transcriptFileRefusal,
  utf8Bytes,
} from '../matter/transcript_file';
import { useModalFocus } from './modal_focus';
import '../matter/matter.css';

const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));

export function NewIntakeDialog() {
  const frame = useFrame();
  const { store, actions } = frame;
  const [recording, setRecording] = useState<File | null>(null);
  const [transcript, setTranscript] = useState('');
  const [loadedName, setLoadedName] = useState<string | null>(null);
  const [when, setWhen] = useState(() => toLocalInput(new Date()));
  const [callerNumber, setCallerNumber] = useState('');
  const [progress, setProgress] = useState<string[]>([]);
  const [error, setError] = useState<string | null>(null);
  // The core's words for a transcript that reads as no conversation, while
  // the user chooses to go on or go back.
  const [warning, setWarning] = useState<string | null>(null);
  const [whenError, setWhenError] = useState<string | null>(null);
  const [fileError, setFileError] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const [building, setBuilding] = useState(false);
  const alive = useRef(true);
  const buildingRef = useRef(false);
  buildingRef.current = building || sending;
  const sheetRef = useRef<HTMLDivElement>(null);
  useModalFocus(sheetRef);
  // The size of a long transcript, in bytes, when it is large enough to say so.
  const largeBytes = useMemo(() => {
    if (transcript.length <= kLargeTranscriptBytes / 4) return null;
    const bytes = utf8Bytes(transcript);
    return bytes > kLargeTranscriptBytes ? bytes : null;
  }, [transcript]);

  useEffect(() => {
    alive.current = true;
    const onKey = (event: KeyboardEvent) => {
      // The tour lies above the dialog and takes an Escape first: one press
      // finishes the tour, the next closes the dialog.
      if (event.key === 'Escape' && !event.defaultPrevented && !buildingRef.current) actions.closeDialog();
    };
    window.addEventListener('keydown', onKey);
    return () => {
      alive.current = false;
      window.removeEventListener('keydown', onKey);
    };
  }, [actions]);

  // A Word file is read by the core; its text then stands in the box like
  // any other file's, to be checked and edited.
  const readArchive = async (file: Blob) =>
    ((await actions.invoke('read_transcript_file', {}, file)) as { text: string }).text;

  const loadTranscriptFile = async (file: File) => {
    setFileError(null);
    // A file that holds no transcript never reaches the box; a binary one,
    // audio say, is not even read whole. A Word file is a ZIP archive: the
    // core reads it.
    const head = new Uint8Array(await file.slice(0, kSniffBytes).arrayBuffer());
    const archive = head[0] === 0x50 && head[1] === 0x4b && head[2] === 0x03 && head[3] === 0x04;
    let text: string;
    try {
      text = archive || !looksBinary(head) ? await readTranscriptFile(file, readArchive) : '';
    } catch (failure) {
      if (alive.current) setFileError(failure instanceof Error ? failure.message : String(failure));
      return;
    }
    if (!alive.current) return;
    const refusal = archive ? null : transcriptFileRefusal(file.name, head, text);
    if (refusal) {
      setFileError(refusal);
      return;
    }
    setLoadedName(file.name);
    setTranscript(text);
    setWarning(null);
    const details = transcriptFileDetails(text);
    if (details.when) {
      setWhen(details.when);
      setWhenError(null);
    }
    if (details.callerNumber !== undefined) setCallerNumber(details.callerNumber);
  };

  const build = async (anyway = false) => {
    setError(null);
    setWhenError(null);
    setWarning(null);
    const checked = checkForm({ transcript, when, callerNumber, recording });
    if (!checked.ok) {
      if (checked.field === 'when') setWhenError(checked.error);
      else setError(checked.error);
      return;
    }
    const workspace = store.workspace.peek();
    setSending(true);
    let answer: AddCallAnswer | AddCallQuestion;
    try {
      const { args, payload } = addCallRequest(
        { ...checked.request, ...(anyway ? { anyway: true } : {}), workspace },
        recording,
      );
      answer = (await actions.invoke('add_call', args, payload)) as AddCallAnswer | AddCallQuestion;
    } catch (failure) {
      // The form comes back as it was, with the reason on the error line.
      if (alive.current) {
        setSending(false);
        setError(failure instanceof Error ? failure.message : String(failure));
      }
      return;
    }
    if (!alive.current) return;
    setSending(false);
    if ('warning' in answer) {
      // Nothing was built: the form stays, with the question below it.
      setWarning(answer.warning);
      return;
    }
    setBuilding(true);
    const lines = answer.progress ?? [];
    for (let i = 0; i < lines.length; ++i) {
      setProgress(lines.slice(0, i + 1));
      await pause(kLinePause);
    }
    await pause(kFinalPause);
    if (store.workspace.peek() !== workspace) {
      actions.closeDialog();
      return;
    }
    store.newSet.value = new Set([...store.newSet.peek(), answer.matter.id]);
    actions.putMatter(answer.summary);
    actions.selectMatter(answer.matter.id);
    applyAnswer(frame, workspace, answer);
    actions.closeDialog();
    actions.setView('matter');
  };

  return (
    <div
      class="sheet-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget && !building && !sending) actions.closeDialog();
      }}
    >
      <div
        class="sheet intake-sheet"
        role="dialog"
        aria-modal="true"
        aria-labelledby="new-intake-title"
        tabIndex={-1}
        ref={sheetRef}
      >
        <h2 id="new-intake-title">Add a call</h2>
        <p class="meta">
          For a call that came in somewhere other than the intake line. Calvero reads the transcript and builds the
          matter file.
        </p>
        {building ? (
          <ol class="progress">
            {progress.map((line) => (
              <li>{line}</li>
            ))}
          </ol>
        ) : (
          <form
            class="intake-form"
            onSubmit={(event) => {
              event.preventDefault();
              void build();
            }}
          >
            <label>
              Call recording (audio)
              <input
                type="file"
                accept="audio/*,.m4a,.mp3,.wav,.aac"
                onChange={(event) => {
                  const file = event.currentTarget.files?.[0] ?? null;
                  setRecording(file);
                  if (file && transcript === '') setError(null);
                }}
              />
            </label>
            <label>
              Transcript file (.txt, .vtt, .srt, .json or .docx)
              <input
                type="file"
                accept={kTranscriptAccept}
                aria-invalid={fileError ? 'true' : undefined}
                aria-describedby={fileError ? 'transcript-file-error' : undefined}
                onChange={(event) => {
                  const file = event.currentTarget.files?.[0];
                  if (file) void loadTranscriptFile(file);
                }}
              />
              {fileError && (
                <span class="field-error" id="transcript-file-error" role="alert">
                  {fileError}
                </span>
              )}
            </label>
            <label>
              Or paste the transcript{loadedName && ` (loaded from ${loadedName})`}
              <textarea
                rows={6}
                value={transcript}
                onInput={(event) => {
                  setTranscript(event.currentTarget.value);
                  setWarning(null);
                }}
              />
              {largeBytes !== null && (
                <span class="meta">
                  This transcript is large ({(largeBytes / 1024 / 1024).toFixed(1)} MB): building its matter file
                  will take a moment.
                </span>
              )}
            </label>
            <div class="intake-pair">
              <label>
                When the call came in
                <input
                  type="datetime-local"
                  step={60}
                  value={when}
                  aria-invalid={whenError ? 'true' : undefined}
                  onInput={(event) => {
                    setWhen(event.currentTarget.value);
                    setWhenError(null);
                  }}
                />
                {whenError && <span class="field-error">{whenError}</span>}
              </label>
              <label>
                Caller's number
                <input type="tel" value={callerNumber} onInput={(event) => setCallerNumber(event.currentTarget.value)} />
              </label>
            </div>
            {error && <p class="form-error">{error}</p>}
            {sending && (
              <p class="meta" role="status">
                Reading the transcript and building the matter file…
              </p>
            )}
            {warning ? (
              <div class="conversation-warning" role="alert">
                <p>{warning}</p>
                <div class="sheet-actions">
                  <button type="button" class="button" disabled={sending} onClick={() => setWarning(null)}>
                    Go back
                  </button>
                  <button type="button" class="button primary" disabled={sending} onClick={() => void build(true)}>
                    Build anyway
                  </button>
                </div>
              </div>
            ) : (
              <div class="sheet-actions">
                <button type="button" class="button" disabled={sending} onClick={() => actions.closeDialog()}>
                  Cancel
                </button>
                <button type="submit" class="button primary" disabled={sending}>
                  Build the matter file
                </button>
              </div>
            )}
          </form>
        )}
      </div>
    </div>
  );
}
