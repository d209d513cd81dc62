// Telling a transcript file from a file that holds none, before its text
// reaches the Add a call dialog's box: a PDF, audio, an image or any other
// binary file is refused, and so is a .json file that is not valid JSON or
// holds no list of lines. Each refusal says what is wrong and what to do.

export const kNotATranscript =
  "This file isn't a transcript Calvero can read: choose a .txt, .vtt, .srt, .json or .docx file.";
export const kBrokenJson =
  "This .json file isn't valid JSON, so Calvero can't read the call in it: save the transcript again from " +
  'where it came from, or choose a .txt, .vtt or .srt file.';
export const kNoLinesInJson =
  'This .json file holds no transcript lines: Calvero reads a list of lines, on its own or under ' +
  '"transcript" or "lines". Choose the transcript as your phone system saved it, or a .txt, .vtt or .srt file.';

// A transcript above this many bytes of text takes a while to build.
export const kLargeTranscriptBytes = 1024 * 1024;

// How much of a file's beginning is looked at to tell text from binary.
export const kSniffBytes = 64 * 1024;

function startsWith(bytes: Uint8Array, prefix: readonly number[]): boolean {
  return prefix.every((byte, i) => bytes[i] === byte);
}

// UTF-16 text, with its byte-order mark, holds NUL bytes of its own.
function isUtf16(bytes: Uint8Array): boolean {
  return startsWith(bytes, [0xff, 0xfe]) || startsWith(bytes, [0xfe, 0xff]);
}

// Text has no NUL byte and hardly any other control character; a PDF says
// so in its first bytes, and compressed or encoded data (audio, images,
// archives) is full of control bytes.
export function looksBinary(head: Uint8Array): boolean {
  if (isUtf16(head)) return false;
  if (startsWith(head, [0x25, 0x50, 0x44, 0x46, 0x2d])) return true;  // "%PDF-"
  let controls = 0;
  for (const byte of head) {
    if (byte === 0) return true;
    if ((byte < 0x20 && byte !== 0x09 && byte !== 0x0a && byte !== 0x0c && byte !== 0x0d) || byte === 0x7f) {
      ++controls;
    }
  }
  return controls > head.length / 100;
}

function isJsonName(name: string): boolean {
  return /\.json$/i.test(name.trim());
}

// Where a JSON transcript keeps its lines: the document itself, its
// data.transcript, its transcript or its lines, whichever is a list first.
function hasLineList(document: unknown): boolean {
  if (Array.isArray(document)) return true;
  if (typeof document !== 'object' || document === null) return false;
  const record = document as Record<string, unknown>;
  const data = record.data;
  if (typeof data === 'object' && data !== null && Array.isArray((data as Record<string, unknown>).transcript)) {
    return true;
  }
  return Array.isArray(record.transcript) || Array.isArray(record.lines);
}

// Why the file cannot be a transcript, or null when it can: `head` is the
// file's first bytes (up to kSniffBytes), `text` its decoded text.
export function transcriptFileRefusal(name: string, head: Uint8Array, text: string): string | null {
  if (looksBinary(head)) return kNotATranscript;
  if (!isJsonName(name)) return null;
  let document: unknown;
  try {
    document = JSON.parse(text);
  } catch {
    return kBrokenJson;
  }
  return hasLineList(document) ? null : kNoLinesInJson;
}

// The size of the text in bytes of UTF-8.
export function utf8Bytes(text: string): number {
  return new TextEncoder().encode(text).length;
}

// The arguments and the payload of add_call. With a recording the transcript
// goes ahead of it in the payload ("transcriptBytes" says how many bytes it
// takes), so that no text of the call rides in the arguments header, whose
// length the server caps.
export function addCallRequest<T extends { transcript: string }>(
  request: T,
  recording: Blob | null,
): { args: Omit<T, 'transcript'> & { transcript?: string; transcriptBytes?: number }; payload?: Blob } {
  if (!recording) return { args: request };
  const { transcript, ...rest } = request;
  const bytes = new TextEncoder().encode(transcript);
  return { args: { ...rest, transcriptBytes: bytes.length }, payload: new Blob([bytes, recording]) };
}
