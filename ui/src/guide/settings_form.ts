// The rules of the Settings form: each edit turns the form's copy of the firm
// profile into the next copy. Nothing here touches the frame until a save.
import type { Firm } from '../types';

// The practice areas a firm can take, in the records' order ("other" is
// never offered).
export const kPracticeAreas: ReadonlyArray<{ key: string; label: string }> = [
  { key: 'personal-injury', label: 'Personal injury' },
  { key: 'family', label: 'Family law' },
  { key: 'criminal', label: 'Criminal defense' },
  { key: 'immigration', label: 'Immigration' },
  { key: 'employment', label: 'Employment' },
  { key: 'estate', label: 'Estates & probate' },
  { key: 'bankruptcy', label: 'Bankruptcy' },
  { key: 'real-estate', label: 'Real estate' },
];

// The home state: at most two characters, upper-cased; the firm then serves
// exactly that state.
export function withHomeState(firm: Firm, typed: string): Firm {
  const state = Array.from(typed).slice(0, 2).join('').toUpperCase();
  return { ...firm, state, serviceStates: [state] };
}

export function withArea(firm: Firm, key: string, checked: boolean): Firm {
  const rest = firm.areas.filter((area) => area !== key);
  return { ...firm, areas: checked ? [...rest, key] : rest };
}

// The intake line's firm key, trimmed; the page never holds the secret, so
// only the key travels in the profile.
export function withFirmKey(firm: Firm, typed: string): Firm {
  return { ...firm, intakeLine: { firmKey: typed.trim() } };
}

// The profile as save_firm takes it: without the page's own "hasSecret".
export function profileForSave(firm: Firm): Omit<Firm, 'hasSecret'> {
  const { hasSecret: _ignored, ...profile } = firm;
  return profile;
}

// Percent-encoding as the inbox request does it: every UTF-8 byte except
// A–Z a–z 0–9 - _ . ! ~ * ' ( ) becomes %XX in upper-case hexadecimal.
// Lone surrogates (which UTF-8 cannot carry) encode as U+FFFD.
export function percentEncode(value: string): string {
  const bytes = new TextEncoder().encode(value);
  let out = '';
  for (const byte of bytes) {
    const ch = String.fromCharCode(byte);
    if (/[A-Za-z0-9\-_.!~*'()]/.test(ch)) out += ch;
    else out += '%' + byte.toString(16).toUpperCase().padStart(2, '0');
  }
  return out;
}

export function postCallAddress(origin: string, firmKey: string): string {
  return `${origin}/api/intake?firm=${percentEncode(firmKey)}`;
}

// The file name of the all-matters export, as the app names it when it does
// not say: the firm's name with the letters of every script kept, runs of
// white space made one space, the characters a path cannot hold replaced by
// "_"; "Calvero" when nothing is left.
export function allMattersFileName(firmName: string): string {
  const head = firmName
    .replace(/\s+/g, ' ')
    .trim()
    .replace(/[\\/:*?"<>|\u0000-\u001f\u007f-\u009f]/g, '_');
  return `${head || 'Calvero'} — all matters.zip`;
}
