// The one function through which the interface runs a command of the
// command table. Native mode (inside the desktop shell) is told apart from
// browser mode once, by the shell's bridge object on the window. Both sides
// come with the page: together they are two kilobytes, and a side loaded on
// first use would put a request of its own in front of the first command,
// which the frame waits for.
import { transport as nativeTransport } from './core';
import { transport as browserTransport } from './rpc';
import type { CommandArgs, CommandTransport, Payload } from './types';

export type { CommandArgs, CommandBytes, Payload } from './types';
export { CommandError, isUnknownCommand } from './command_error';

let transport: CommandTransport | undefined;

export function isNativeMode(): boolean {
  const host = globalThis as { webkit?: { messageHandlers?: { calvero?: unknown } } };
  return host.webkit?.messageHandlers?.calvero !== undefined;
}

function chooseTransport(): CommandTransport {
  transport ??= isNativeMode() ? nativeTransport : browserTransport;
  return transport;
}

export async function invoke<T = unknown>(
  command: string,
  args: CommandArgs = {},
  payload?: Payload,
): Promise<T> {
  return (await chooseTransport().invoke(command, args, payload)) as T;
}

export type Invoke = typeof invoke;
