// "Add to calendar": the candidate deadlines of one matter (the deadlines
// card) or of every open matter (Settings' export) as an iCalendar file,
// built and recorded by the core's export_calendar. It is delivered like the
// other exports: in native mode the core saves it into the deliverables
// folder and shows it in the file manager; in browser mode the bytes come
// back and become a download. The answer is the notice to show.
import { isCommandBytes } from '../bridge/types';
import type { InvokeFn } from '../frame/actions';

export const kCalendarMediaType = 'text/calendar';

interface Delivered {
  file?: string;
  path?: string;
}

function lastComponent(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] ?? path;
}

export function calendarNotice(fileName: string): string {
  return `Saved ${fileName}`;
}

// `matterId` null: every open matter. `download` hands the bytes to the
// browser (browser mode only). A refusal (nothing to calendar) rejects with
// the core's sentence.
export async function addToCalendar(
  invoke: InvokeFn,
  workspace: string,
  matterId: string | null,
  native: boolean,
  download: (blob: Blob, fileName: string) => void,
): Promise<string> {
  const args: Record<string, unknown> = matterId === null ? { workspace } : { workspace, id: matterId };
  if (native) {
    const answer = (await invoke('export_calendar', { ...args, deliver: true, reveal: true })) as Delivered;
    return calendarNotice(answer.file ?? lastComponent(answer.path ?? ''));
  }
  const answer = await invoke('export_calendar', { ...args, deliver: false });
  if (!isCommandBytes(answer)) throw new Error('The calendar file came back empty.');
  const fileName = answer.fileName ?? 'deadlines.ics';
  const blob = answer.blob.type === kCalendarMediaType ? answer.blob : new Blob([answer.blob], { type: kCalendarMediaType });
  download(blob, fileName);
  return calendarNotice(fileName);
}
