import { describe, expect, it } from 'vitest';

import {
  checkForm,
  kTooFewLines,
  kWhenMissing,
  localInputToInstant,
  readTranscriptFile,
  toLocalInput,
  transcriptFileDetails,
} from './intake_form';

const form = { transcript: 'Agent: Hi\nCaller: Hello', when: '2026-06-12T09:05', callerNumber: '', recording: null };

describe('the new-intake form', () => {
  it('refuses an empty transcript and an empty or impossible call start', () => {
    expect(checkForm({ ...form, transcript: '  \n ' })).toEqual({ ok: false, field: 'transcript', error: kTooFewLines });
    for (const when of ['', '2026-02-30T09:05', '2026-06-12T25:00', 'tomorrow']) {
      expect(checkForm({ ...form, when }), when).toEqual({ ok: false, field: 'when', error: kWhenMissing });
    }
  });

  it('reads the local date and time as an instant and trims the number', () => {
    const checked = checkForm({ ...form, callerNumber: '   ' , recording: { name: 'a.m4a', type: '' } });
    expect(checked.ok).toBe(true);
    if (!checked.ok) return;
    expect(checked.request.startedAt).toBe(new Date(2026, 5, 12, 9, 5).toISOString());
    expect(checked.request.callerNumber).toBeUndefined();
    expect(checked.request.recordingType).toBe('audio/mp4');
    expect(localInputToInstant(toLocalInput(new Date(2026, 0, 2, 3, 4)))).toBe(new Date(2026, 0, 2, 3, 4).toISOString());
  });

  it("fills the call's start and number from a JSON transcript file", () => {
    const details = transcriptFileDetails('{"started_at":"2026-06-12T13:05:00Z","caller_number":"+13055550100","lines":[]}');
    expect(details.when).toBe(toLocalInput(new Date('2026-06-12T13:05:00Z')));
    expect(details.callerNumber).toBe('+13055550100');
    expect(transcriptFileDetails('WEBVTT\n\n1')).toEqual({});
    expect(transcriptFileDetails('[1,2]')).toEqual({});
  });

  it('reads transcript files saved as UTF-8 or as UTF-16 with a byte-order mark', async () => {
    const text = 'Agent: Your name?\r\nCaller: Łukasz Wójcik 😀';
    // A JavaScript string is UTF-16 already: its units, byte by byte.
    const utf16 = (bigEndian: boolean) => {
      const bytes = [bigEndian ? [0xfe, 0xff] : [0xff, 0xfe]];
      for (let i = 0; i < text.length; i++) {
        const u = text.charCodeAt(i);
        bytes.push(bigEndian ? [u >> 8, u & 0xff] : [u & 0xff, u >> 8]);
      }
      return new Blob([new Uint8Array(bytes.flat())]);
    };
    const cases: [string, Blob][] = [
      ['UTF-8', new Blob([text])],
      ['UTF-8 with its byte-order mark', new Blob([new Uint8Array([0xef, 0xbb, 0xbf]), text])],
      ['UTF-16 little-endian', utf16(false)],
      ['UTF-16 big-endian', utf16(true)],
    ];
    const noArchive = () => Promise.reject(new Error('not an archive'));
    for (const [name, file] of cases) expect(await readTranscriptFile(file, noArchive), name).toBe(text);
  });

  it('has the core read a ZIP archive, such as a Word file, and passes on its refusal', async () => {
    const zip = new Blob([new Uint8Array([0x50, 0x4b, 0x03, 0x04, 0x14, 0x00])]);
    const handed: Blob[] = [];
    const core = async (file: Blob) => {
      handed.push(file);
      return 'Dana Ruiz  0:04\nThank you for calling.';
    };
    expect(await readTranscriptFile(zip, core)).toBe('Dana Ruiz  0:04\nThank you for calling.');
    expect(handed).toEqual([zip]);
    // "PK" alone, as a text may begin, is text.
    expect(await readTranscriptFile(new Blob(['PK: hello']), core)).toBe('PK: hello');
    expect(handed).toHaveLength(1);
    const refusal = 'This ZIP archive holds no Word document (word/document.xml is missing).';
    await expect(readTranscriptFile(zip, () => Promise.reject(new Error(refusal)))).rejects.toThrow(refusal);
  });
});
