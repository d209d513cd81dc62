// Display formats of the frame: the matter list's detail line and the
// inspector's workspace line. Times are shown in the firm's time zone with
// Intl; nothing here feeds a record.
import type { Firm, MatterSummary } from '../types';

const kMonths = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

interface LocalParts {
  year: number;
  month: number;  // 1-12
  day: number;
  hour: number;  // 0-23
  minute: number;
}

const formatters = new Map<string, Intl.DateTimeFormat>();

// A formatter for the zone (undefined: the computer's own zone). An unknown
// zone falls back to the computer's zone rather than breaking the list.
function formatterFor(zone: string | undefined): Intl.DateTimeFormat {
  const key = zone ?? '';
  let formatter = formatters.get(key);
  if (!formatter) {
    const options: Intl.DateTimeFormatOptions = {
      year: 'numeric', month: 'numeric', day: 'numeric',
      hour: 'numeric', minute: 'numeric', hourCycle: 'h23',
    };
    try {
      formatter = new Intl.DateTimeFormat('en-US', { ...options, timeZone: zone });
    } catch {
      formatter = new Intl.DateTimeFormat('en-US', options);
    }
    formatters.set(key, formatter);
  }
  return formatter;
}

export function localParts(instant: Date, zone: string | undefined): LocalParts | null {
  if (Number.isNaN(instant.getTime())) return null;
  const parts: Record<string, number> = {};
  for (const part of formatterFor(zone).formatToParts(instant)) {
    if (part.type !== 'literal') parts[part.type] = Number(part.value);
  }
  return {
    year: parts.year ?? 0, month: parts.month ?? 1, day: parts.day ?? 1,
    hour: (parts.hour ?? 0) % 24, minute: parts.minute ?? 0,
  };
}

// 12-hour clock: 0:05 → 12:05 AM, 12:00 → 12:00 PM, 23:59 → 11:59 PM.
export function formatClock12(hour: number, minute: number): string {
  const h = hour % 12 === 0 ? 12 : hour % 12;
  return `${h}:${String(minute).padStart(2, '0')} ${hour < 12 ? 'AM' : 'PM'}`;
}

// When the call came in: the clock time when its day is today in the firm's
// zone, else month, day and time; for a matter without a call, the creation
// date in the computer's own zone.
export function callTime(matter: MatterSummary, zone: string, now: Date): string {
  if (matter.firstCallAt) {
    const call = localParts(new Date(matter.firstCallAt), zone);
    const today = localParts(now, zone);
    if (!call) return '';
    const clock = formatClock12(call.hour, call.minute);
    const sameDay = today !== null && today.year === call.year && today.month === call.month && today.day === call.day;
    return sameDay ? clock : `${kMonths[call.month - 1]} ${call.day}, ${clock}`;
  }
  const created = localParts(new Date(matter.createdAt), undefined);
  return created ? `${kMonths[created.month - 1]} ${created.day}, ${created.year}` : '';
}

export function detailLine(matter: MatterSummary, zone: string, now: Date): string {
  let line = `${matter.no} · ${callTime(matter, zone, now)}`;
  if (matter.openConflicts > 0) {
    line += ` · ${matter.openConflicts} conflict flag${matter.openConflicts > 1 ? 's' : ''}`;
  }
  if (matter.urgent) line += ' · urgent';
  return line;
}

export function workspaceLine(firm: Firm, matterCount: number): string {
  const connection = firm.hasSecret ? 'intake line connected' : 'intake line not connected';
  return `${matterCount} matters · ${firm.areas.length} practice areas · ${connection}`;
}
