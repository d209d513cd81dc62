// What a command answers: a JSON value, or bytes with their media type.

export interface CommandBytes {
  kind: 'bytes';
  blob: Blob;
  mediaType: string;
  fileName?: string;
}

export type Payload = Blob | ArrayBuffer | Uint8Array;
export type CommandArgs = Record<string, unknown>;

// One side of the wrapper: the desktop bridge or the HTTP endpoint.
export interface CommandTransport {
  invoke(command: string, args: CommandArgs, payload?: Payload): Promise<unknown>;
}

export function isCommandBytes(value: unknown): value is CommandBytes {
  return typeof value === 'object' && value !== null && (value as CommandBytes).kind === 'bytes';
}
