import { afterEach, describe, expect, it, vi } from 'vitest';

import { CommandError } from './command_error';
import { fileNameOf, postCommand, readResponse } from './rpc';

describe('postCommand', () => {
  afterEach(() => vi.unstubAllGlobals());

  function stubFetch() {
    const fetchMock = vi.fn(async (_url: string, _init: RequestInit) =>
      new Response('{"ok":1}', { headers: { 'Content-Type': 'application/json' } }));
    vi.stubGlobal('fetch', fetchMock);
    return fetchMock;
  }

  it('sends JSON arguments as the body with the token', async () => {
    const fetchMock = stubFetch();
    expect(await postCommand('get_matter', { workspace: 'firm', id: 'm_1' }, undefined, 'abc')).toEqual({ ok: 1 });
    const [url, init] = fetchMock.mock.calls[0]!;
    expect(url).toBe('/rpc/get_matter');
    expect(init.method).toBe('POST');
    expect(init.headers).toEqual({ 'X-Calvero-Token': 'abc', 'Content-Type': 'application/json' });
    expect(init.body).toBe('{"workspace":"firm","id":"m_1"}');
  });

  it('sends a payload as raw bytes with the arguments percent-encoded in a header', async () => {
    const fetchMock = stubFetch();
    await postCommand('attach_document', { name: 'Brief — v2 & notes.pdf' }, new Uint8Array([1, 2, 3]), null);
    const init = fetchMock.mock.calls[0]![1];
    const headers = init.headers as Record<string, string>;
    expect(headers['Content-Type']).toBe('application/octet-stream');
    expect(headers['X-Calvero-Token']).toBeUndefined();
    expect(JSON.parse(decodeURIComponent(headers['X-Calvero-Args']!))).toEqual({ name: 'Brief — v2 & notes.pdf' });
    expect(new Uint8Array(await (init.body as Blob).arrayBuffer())).toEqual(new Uint8Array([1, 2, 3]));
  });

  it.each([
    ["they say I'm 50% at fault"],
    ['%%'],
    ['%2F'],
    ['call me \u{1F4DE}'],
    ['\u0645\u0631\u062D\u0628\u0627 %25'],
    ['a lone \uD800 surrogate'],
  ])('encodes %j so that decoding once gives it back', async (text) => {
    const fetchMock = stubFetch();
    await postCommand('add_call', { transcript: text }, new Uint8Array([0]), null);
    const header = (fetchMock.mock.calls[0]![1].headers as Record<string, string>)['X-Calvero-Args']!;
    expect(header).toMatch(/^%7B[A-Za-z0-9%\-_.!~*'()]*$/);
    expect(JSON.parse(decodeURIComponent(header))).toEqual({ transcript: text.replace('\uD800', '\uFFFD') });
  });
});

describe('readResponse', () => {
  it('turns an error answer into a CommandError with its message', async () => {
    const refused = readResponse(new Response('{"error":"unknown command \\"nope\\""}', { status: 404 }));
    await expect(refused).rejects.toEqual(new CommandError('unknown command "nope"', 404, true));
    const bad = await readResponse(new Response('not json', { status: 400 })).catch((e: CommandError) => e);
    expect(bad).toBeInstanceOf(CommandError);
    expect((bad as CommandError).status).toBe(400);
    expect((bad as CommandError).unknownCommand).toBe(false);
  });

  it('reads a bytes answer with its media type and file name', async () => {
    const answer = await readResponse(new Response('{"a":1}', {
      headers: {
        'Content-Type': 'application/json',
        'X-Calvero-Result': 'bytes',
        'Content-Disposition': `attachment; filename="CV-1 _ bundle.zip"; filename*=UTF-8''CV-1%20%E2%80%94%20bundle.zip`,
      },
    }));
    expect(answer).toMatchObject({ kind: 'bytes', mediaType: 'application/json', fileName: 'CV-1 — bundle.zip' });
  });

  it.each([
    [null, undefined],
    ['attachment', undefined],
    ['attachment; filename="a \\"b\\".txt"', 'a "b".txt'],
    ["attachment; filename*=UTF-8''%E2%80%94.pdf", '—.pdf'],
  ])('file name of %j is %j', (header, name) => {
    expect(fileNameOf(header)).toBe(name);
  });
});
