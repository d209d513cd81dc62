// The window's keyboard shortcuts: "n" or "N" adds a call, "?" opens Help,
// "/" goes to the search field, except while the focus is in a text field, a
// text area or a selector.

export type Shortcut = 'add' | 'help' | 'search';

// What a key event needs to carry to be judged; a KeyboardEvent has it all.
export interface KeyLike {
  key: string;
  ctrlKey?: boolean;
  metaKey?: boolean;
  altKey?: boolean;
  defaultPrevented?: boolean;
  target?: unknown;
}

// Input types that are buttons or choices rather than places to type.
const kNonTextInputs = new Set(['checkbox', 'radio', 'button', 'submit', 'reset', 'file', 'range', 'color', 'image']);

interface ElementLike {
  tagName?: string;
  type?: string;
  isContentEditable?: boolean;
}

export function isTypingTarget(target: unknown): boolean {
  if (typeof target !== 'object' || target === null) return false;
  const element = target as ElementLike;
  if (element.isContentEditable) return true;
  switch ((element.tagName ?? '').toUpperCase()) {
    case 'TEXTAREA':
    case 'SELECT':
      return true;
    case 'INPUT':
      return !kNonTextInputs.has((element.type ?? 'text').toLowerCase());
    default:
      return false;
  }
}

export function shortcutFor(event: KeyLike): Shortcut | null {
  if (event.defaultPrevented || event.ctrlKey || event.metaKey || event.altKey) return null;
  if (isTypingTarget(event.target)) return null;
  if (event.key === 'n' || event.key === 'N') return 'add';
  if (event.key === '?') return 'help';
  if (event.key === '/') return 'search';
  return null;
}
