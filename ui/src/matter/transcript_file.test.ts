import { describe, expect, it } from 'vitest';

import {
  addCallRequest,
  kBrokenJson,
  kNoLinesInJson,
  kNotATranscript,
  transcriptFileRefusal,
} from './transcript_file';

const utf8 = (text: string) => new TextEncoder().encode(text);

describe('a chosen transcript file', () => {
  const audio = new Uint8Array(4096).map((_, i) => (i * 7919) % 256);  // as compressed data looks
  const vtt = 'WEBVTT\n\n00:00:01.000 --> 00:00:03.000\n<v Agent>Hello, who am I speaking with?\n';
  it.each([
    ['call.txt', utf8('Agent: Hello\nCaller: They say I\u2019m 50% at fault.\n'), null],
    ['call.vtt', utf8(vtt), null],
    ['call.txt', new Uint8Array([0xff, 0xfe, 0x41, 0x00, 0x3a, 0x00]), null],  // UTF-16 with its mark
    ['old.txt', utf8(`${'Agent: Hello?\nCaller: Hi, it is about my claim.\f\n'.repeat(4)}\x1a`), null],  // an old end mark
    ['brief.pdf', utf8('%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj'), kNotATranscript],
    ['brief.txt', utf8('%PDF-1.4\n'), kNotATranscript],
    ['call.m4a', audio, kNotATranscript],
    ['call.txt', utf8('Agent: Hi\n\0Caller: Hello'), kNotATranscript],
    ['call.json', utf8('{"transcript": [{"role": "agent", "message": "Hi"}'), kBrokenJson],
    ['call.JSON', utf8('{"caller_number": "555"}'), kNoLinesInJson],
    ['call.json', utf8('[{"role": "agent", "message": "Hi"}]'), null],
    ['call.json', utf8('{"data": {"transcript": []}}'), null],
    ['call.json', utf8('{"lines": [], "started_at": "2026-06-12T09:05:00Z"}'), null],
    ['call.txt', utf8('[00:01] Agent: Hi\n[00:03] Caller: Hello'), null],  // bracketed times are text
  ] as const)('%s %#', (name, bytes, refusal) => {
    const text = new TextDecoder().decode(bytes);
    expect(transcriptFileRefusal(name, bytes, text)).toBe(refusal);
  });
});

describe('the add_call request', () => {
  const request = { transcript: 'Caller: 50% \u{1F61E}', startedAt: '2026-06-12T13:05:00.000Z' };

  it('sends the transcript in the arguments when there is no recording', () => {
    expect(addCallRequest(request, null)).toEqual({ args: request });
  });

  it('sends the transcript ahead of the recording, counted in bytes', async () => {
    const { args, payload } = addCallRequest(request, new Blob(['RIFF-audio']));
    expect(args).toEqual({ startedAt: request.startedAt, transcriptBytes: utf8(request.transcript).length });
    const bytes = new Uint8Array(await payload!.arrayBuffer());
    expect(new TextDecoder().decode(bytes.subarray(0, args.transcriptBytes))).toBe(request.transcript);
    expect(new TextDecoder().decode(bytes.subarray(args.transcriptBytes))).toBe('RIFF-audio');
  });
});
