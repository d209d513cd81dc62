// The new-intake dialog's form logic, apart from the screen: the local
// date-and-time field, a JSON transcript file's call details, and the
// checks made before the build is asked for.

export const kTooFewLines =
  "Add the call's transcript — paste it or choose the transcript file. The recording is kept with the matter either way.";
export const kWhenMissing = 'Enter the date and time the call came in.';

function pad(n: number): string {
  return String(n).padStart(2, '0');
}

// An instant as the value of a local date-and-time field, to the minute.
export function toLocalInput(instant: Date): string {
  return `${instant.getFullYear()}-${pad(instant.getMonth() + 1)}-${pad(instant.getDate())}` +
    `T${pad(instant.getHours())}:${pad(instant.getMinutes())}`;
}

// A local date-and-time field's value as an ISO instant, or null when it is
// empty or not a real date and time.
export function localInputToInstant(value: string): string | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})$/.exec(value.trim());
  if (!match) return null;
  const [year, month, day, hour, minute] = match.slice(1).map(Number) as [number, number, number, number, number];
  const local = new Date(year, month - 1, day, hour, minute);
  if (Number.isNaN(local.getTime()) || local.getMonth() !== month - 1 || local.getDate() !== day ||
      hour > 23 || minute > 59) {
    return null;
  }
  return local.toISOString();
}

// What the transcript file chooser takes: text, WebVTT, SubRip, JSON and
// Word files.
export const kTranscriptAccept =
  '.txt,.vtt,.srt,.json,.docx,text/plain,application/json,' +
  'application/vnd.openxmlformats-officedocument.wordprocessingml.document';

// The text of a transcript file: UTF-8, or UTF-16 when the file begins with
// a UTF-16 byte-order mark, as Windows editors save "Unicode" text. A
// byte-order mark is not part of the text. A ZIP archive (a Word document,
// or no transcript at all) is no text: `readArchive` has the core read it,
// and its refusal is thrown.
export async function readTranscriptFile(file: Blob, readArchive: (file: Blob) => Promise<string>): Promise<string> {
  const bytes = new Uint8Array(await file.arrayBuffer());
  if (bytes[0] === 0x50 && bytes[1] === 0x4b && bytes[2] === 0x03 && bytes[3] === 0x04) return readArchive(file);
  const encoding =
    bytes[0] === 0xff && bytes[1] === 0xfe ? 'utf-16le' : bytes[0] === 0xfe && bytes[1] === 0xff ? 'utf-16be' : 'utf-8';
  return new TextDecoder(encoding).decode(bytes);
}

// The call details a JSON transcript file carries; text that is not a JSON
// object yields nothing.
export function transcriptFileDetails(text: string): { when?: string; callerNumber?: string } {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return {};
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return {};
  const record = parsed as Record<string, unknown>;
  const out: { when?: string; callerNumber?: string } = {};
  if (record.started_at !== undefined && record.started_at !== null) {
    const started = new Date(String(record.started_at));
    if (!Number.isNaN(started.getTime())) out.when = toLocalInput(started);
  }
  if (record.caller_number !== undefined && record.caller_number !== null) {
    out.callerNumber = String(record.caller_number);
  }
  return out;
}

export interface BuildRequest {
  transcript: string;
  startedAt: string;
  callerNumber?: string;
  recordingName?: string;
  recordingType?: string;
  // Build even a transcript that reads as no conversation: the user was told.
  anyway?: boolean;
}

export type FormCheck =
  | { ok: true; request: BuildRequest }
  | { ok: false; field: 'transcript' | 'when'; error: string };

// What can be told before the core reads the transcript: an empty box, and
// an empty or impossible call start.
export function checkForm(form: {
  transcript: string;
  when: string;
  callerNumber: string;
  recording: { name: string; type: string } | null;
}): FormCheck {
  if (form.transcript.trim() === '') return { ok: false, field: 'transcript', error: kTooFewLines };
  const startedAt = localInputToInstant(form.when);
  if (!startedAt) return { ok: false, field: 'when', error: kWhenMissing };
  const request: BuildRequest = { transcript: form.transcript, startedAt };
  const number = form.callerNumber.trim();
  if (number) request.callerNumber = number;
  if (form.recording) {
    request.recordingName = form.recording.name;
    request.recordingType = form.recording.type || 'audio/mp4';
  }
  return { ok: true, request };
}

// The pauses of the build account: 520 ms after each line, 300 ms more after the last.
export const kLinePause = 520;
export const kFinalPause = 300;
