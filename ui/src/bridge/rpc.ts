// Browser mode's side of the command wrapper: POST /rpc/{command} on the
// origin that served the page.
//
// JSON arguments travel as the JSON body. A call with a payload sends the
// bytes as the body (application/octet-stream) and the arguments as
// percent-encoded JSON in X-Calvero-Args, which the server and the desktop
// shell decode exactly once. Every call carries the per-run token
// that `calvero serve` printed in the page's address.
import { CommandError } from './command_error';
import { readToken } from './token';
import type { CommandArgs, CommandBytes, CommandTransport, Payload } from './types';

// A lone UTF-16 surrogate (pasted text can hold one) has no UTF-8 form and
// no JSON reader takes its escape: it travels as U+FFFD, as any text decoder
// would show it.
const kLoneSurrogate = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

function argsJson(args: CommandArgs): string {
  return JSON.stringify(args, (_key, value: unknown) =>
    typeof value === 'string' ? value.replace(kLoneSurrogate, '\uFFFD') : value);
}

export async function postCommand(
  command: string,
  args: CommandArgs,
  payload: Payload | undefined,
  token: string | null,
): Promise<unknown> {
  const headers: Record<string, string> = {};
  if (token) headers['X-Calvero-Token'] = token;
  let body: BodyInit;
  if (payload !== undefined) {
    headers['Content-Type'] = 'application/octet-stream';
    headers['X-Calvero-Args'] = encodeURIComponent(argsJson(args));
    body = payload instanceof Blob ? payload : new Blob([payload as BlobPart]);
  } else {
    headers['Content-Type'] = 'application/json';
    body = argsJson(args);
  }
  let response: Response;
  try {
    response = await fetch(`/rpc/${encodeURIComponent(command)}`, {
      method: 'POST',
      headers,
      body,
      cache: 'no-store',
      credentials: 'same-origin',
    });
  } catch (error) {
    throw new CommandError(error instanceof Error ? error.message : String(error));
  }
  return readResponse(response);
}

export async function readResponse(response: Response): Promise<unknown> {
  if (!response.ok) {
    let message = `The command failed (${response.status}).`;
    try {
      const answer: unknown = await response.json();
      if (typeof answer === 'object' && answer !== null && typeof (answer as { error?: unknown }).error === 'string') {
        message = (answer as { error: string }).error;
      }
    } catch {
      // Keep the generic message: the body was not the usual error object.
    }
    throw new CommandError(message, response.status, response.status === 404);
  }
  if (response.headers.get('X-Calvero-Result') === 'bytes') {
    const bytes: CommandBytes = {
      kind: 'bytes',
      blob: await response.blob(),
      mediaType: response.headers.get('Content-Type') ?? 'application/octet-stream',
    };
    const fileName = fileNameOf(response.headers.get('Content-Disposition'));
    if (fileName) bytes.fileName = fileName;
    return bytes;
  }
  return response.json();
}

// The file name of a Content-Disposition header: the UTF-8 form when given,
// else the plain quoted one.
export function fileNameOf(disposition: string | null): string | undefined {
  if (!disposition) return undefined;
  const extended = /filename\*=UTF-8''([^;]+)/i.exec(disposition);
  if (extended?.[1]) {
    try {
      return decodeURIComponent(extended[1]);
    } catch {
      // Fall through to the plain form.
    }
  }
  const plain = /filename="((?:[^"\\]|\\.)*)"/i.exec(disposition);
  return plain?.[1]?.replace(/\\(.)/g, '$1');
}

export const transport: CommandTransport = {
  invoke: (command, args, payload) => postCommand(command, args, payload, readToken()),
};
