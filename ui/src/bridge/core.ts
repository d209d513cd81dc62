// Native mode's side of the command wrapper: the desktop shell's script
// bridge, used when the bridge object is present.
//
// JSON calls go through the bridge's message handler, which answers
// {ok: true, value} or {ok: false, error: {message, code?}}. Typed arrays do
// not cross postMessage, so a call with a payload, and the commands that
// answer with bytes, travel as requests to the app's own scheme instead
// (the page's origin, so the same path as in browser mode and no token).
import { CommandError } from './command_error';
import { postCommand } from './rpc';
import type { CommandTransport } from './types';

interface BridgeReply {
  ok: boolean;
  value?: unknown;
  error?: { message?: string; code?: string };
}

export interface ScriptBridge {
  postMessage(message: unknown): Promise<unknown>;
}

const kByteCommands = new Set(['get_blob', 'export_matter', 'export_all', 'export_calendar']);

export function scriptBridge(): ScriptBridge | undefined {
  const host = globalThis as { webkit?: { messageHandlers?: { calvero?: ScriptBridge } } };
  return host.webkit?.messageHandlers?.calvero;
}

export const transport: CommandTransport = {
  async invoke(command, args, payload) {
    const bridge = scriptBridge();
    if (payload !== undefined || kByteCommands.has(command) || !bridge) {
      return postCommand(command, args, payload, null);
    }
    const reply = (await bridge.postMessage({ command, args })) as BridgeReply | undefined;
    if (reply?.ok) return reply.value ?? null;
    const error = reply?.error;
    throw new CommandError(error?.message ?? 'The command failed.', 0, error?.code === 'unknown-command');
  },
};
