// Day and time texts of the matter view. Days are YYYY-MM-DD texts in the
// firm's zone; instants are shown with Intl in the firm's zone (or the
// computer's own where said). Display only: nothing here feeds a record.
import { formatClock12, localParts } from '../frame/format';

const kMonthNames = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August',
  'September', 'October', 'November', 'December'];
const kWeekdays = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
const kShortMonths = kMonthNames.map((m) => m.slice(0, 3));

// The UTC midnight of a day text; a day beyond its month rolls over
// (2025-02-30 is March 2, 2025).
function dayDate(day: string): Date | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})/.exec(day);
  if (!match) return null;
  return new Date(Date.UTC(Number(match[1]), Number(match[2]) - 1, Number(match[3])));
}

export function formatLongDate(day: string): string {
  const d = dayDate(day);
  if (!d) return day;
  return `${kWeekdays[d.getUTCDay()]}, ${kMonthNames[d.getUTCMonth()]} ${d.getUTCDate()}, ${d.getUTCFullYear()}`;
}

export function formatDate(day: string): string {
  const d = dayDate(day);
  if (!d) return day;
  return `${kMonthNames[d.getUTCMonth()]} ${d.getUTCDate()}, ${d.getUTCFullYear()}`;
}

export function daysBetween(from: string, to: string): number | null {
  const a = dayDate(from);
  const b = dayDate(to);
  if (!a || !b) return null;
  return Math.round((b.getTime() - a.getTime()) / 86_400_000);
}

function pad(n: number): string {
  return String(n).padStart(2, '0');
}

// The firm's today: the day of the instant in the zone.
export function todayIn(now: Date, zone: string): string {
  const p = localParts(now, zone);
  return p ? `${p.year}-${pad(p.month)}-${pad(p.day)}` : '';
}

// The count shown after a deadline's title: from 0 to 60 days ahead, else none.
export function deadlineDays(today: string, due: string): number | null {
  const days = daysBetween(today, due);
  return days !== null && days >= 0 && days <= 60 ? days : null;
}

// {time} and the day of an instant in the firm's zone.
export function clockAndDay(instant: string, zone: string): { time: string; day: string } | null {
  const p = localParts(new Date(instant), zone);
  if (!p) return null;
  return { time: formatClock12(p.hour, p.minute), day: `${p.year}-${pad(p.month)}-${pad(p.day)}` };
}

// A timeline entry of the document: "Wednesday, March 5, 9:14 AM".
export function documentWhen(instant: string, zone: string): string {
  const local = clockAndDay(instant, zone);
  if (!local) return '';
  const long = formatLongDate(local.day);
  return `${long.slice(0, long.lastIndexOf(','))}, ${local.time}`;
}

// A timeline entry of the work panel, in the computer's own zone: "Sep 2, 8:30 AM".
export function panelWhen(instant: string): string {
  const p = localParts(new Date(instant), undefined);
  if (!p) return '';
  return `${kShortMonths[p.month - 1]} ${p.day}, ${formatClock12(p.hour, p.minute)}`;
}

// Seconds as minutes, a colon and two-digit seconds.
export function formatCallClock(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  return `${Math.floor(whole / 60)}:${pad(whole % 60)}`;
}
