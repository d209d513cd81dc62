// The one error type of the command wrapper: a command's one-line failure.

export class CommandError extends Error {
  // HTTP status in browser mode (400 refused input, 403 missing token, 404
  // unknown command); 0 when the transport itself failed or in native mode.
  readonly status: number;
  readonly unknownCommand: boolean;

  constructor(message: string, status = 0, unknownCommand = false) {
    super(message);
    this.name = 'CommandError';
    this.status = status;
    this.unknownCommand = unknownCommand;
  }
}

export function isUnknownCommand(error: unknown): boolean {
  return error instanceof CommandError && error.unknownCommand;
}
