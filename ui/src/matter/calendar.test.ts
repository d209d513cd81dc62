import { describe, expect, it } from 'vitest';

import type { CommandBytes } from '../bridge/types';
import { addToCalendar } from './calendar';

function recorder(answer: unknown) {
  const calls: Array<{ command: string; args: Record<string, unknown> }> = [];
  const invoke = async (command: string, args: Record<string, unknown> = {}) => {
    calls.push({ command, args });
    return answer;
  };
  return { calls, invoke };
}

describe('addToCalendar', () => {
  it('asks the core to save and show the file in native mode', async () => {
    const { calls, invoke } = recorder({ path: '/home/a/Documents/Calvero/CV-2026-0001/CV-2026-0001 Ortega — deadlines.ics' });
    const downloads: string[] = [];
    const notice = await addToCalendar(invoke, 'firm', 'm1', true, (_blob, name) => downloads.push(name));
    expect(calls).toEqual([
      { command: 'export_calendar', args: { workspace: 'firm', id: 'm1', deliver: true, reveal: true } },
    ]);
    expect(notice).toBe('Saved CV-2026-0001 Ortega — deadlines.ics');
    expect(downloads).toEqual([]);
  });

  it('downloads the bytes under the core’s file name in browser mode', async () => {
    const bytes: CommandBytes = {
      kind: 'bytes',
      blob: new Blob(['BEGIN:VCALENDAR\r\n']),
      mediaType: 'text/calendar',
      fileName: 'Harbor & Vale — deadlines.ics',
    };
    const { calls, invoke } = recorder(bytes);
    const downloads: Array<{ name: string; type: string }> = [];
    const notice = await addToCalendar(invoke, 'sample', null, false, (blob, name) =>
      downloads.push({ name, type: blob.type }));
    expect(calls).toEqual([{ command: 'export_calendar', args: { workspace: 'sample', deliver: false } }]);
    expect(downloads).toEqual([{ name: 'Harbor & Vale — deadlines.ics', type: 'text/calendar' }]);
    expect(notice).toBe('Saved Harbor & Vale — deadlines.ics');
  });

  it('passes a refusal on', async () => {
    const invoke = async () => {
      throw new Error('No open matter has a candidate deadline to add to a calendar.');
    };
    await expect(addToCalendar(invoke, 'firm', null, false, () => {})).rejects.toThrow(
      'No open matter has a candidate deadline to add to a calendar.');
  });
});
