// The one function through which the interface runs a command of the
// command table. Native mode (inside the desktop shell) is told apart from
// browser mode once, by the shell's bridge object on the window; each side's
// module is loaded the first time a command is run.
import { CommandError } from './command_error';
import type { CommandArgs, CommandTransport, Payload } from './types';

export type { CommandArgs, CommandBytes, Payload } from './types';
export { CommandError, isUnknownCommand } from './command_error';

let transport: Promise<CommandTransport> | undefined;

export function isNativeMode(): boolean {
  const host = globalThis as { webkit?: { messageHandlers?: { calvero?: unknown } } };
  return host.webkit?.messageHandlers?.calvero !== undefined;
}

function loadTransport(): Promise<CommandTransport> {
  transport ??= (isNativeMode()
    ? import('./core').then((module) => module.transport)
    : import('./rpc').then((module) => module.transport)
  ).catch((error: unknown) => {
    // A failed load (a stale page after an upgrade, say) is tried again next time.
    transport = undefined;
    throw new CommandError(error instanceof Error ? error.message : String(error));
  });
  return transport;
}

export async function invoke<T = unknown>(
  command: string,
  args: CommandArgs = {},
  payload?: Payload,
): Promise<T> {
  const side = await loadTransport();
  return (await side.invoke(command, args, payload)) as T;
}

export type Invoke = typeof invoke;
