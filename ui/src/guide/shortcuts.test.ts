import { describe, expect, it } from 'vitest';

import { shortcutFor } from './shortcuts';

describe('shortcutFor', () => {
  const body = { tagName: 'BODY' };
  it.each([
    [{ key: 'n', target: body }, 'add'],
    [{ key: 'N', target: body }, 'add'],
    [{ key: '?', target: body }, 'help'],
    [{ key: '/', target: body }, 'search'],
    [{ key: '/', target: { tagName: 'INPUT', type: 'search' } }, null],
    [{ key: '/', ctrlKey: true, target: body }, null],
    [{ key: 'n', target: { tagName: 'BUTTON' } }, 'add'],
    [{ key: 'n', target: { tagName: 'INPUT', type: 'checkbox' } }, 'add'],
    [{ key: 'x', target: body }, null],
    [{ key: 'n', target: { tagName: 'INPUT', type: 'text' } }, null],
    [{ key: 'n', target: { tagName: 'INPUT', type: 'password' } }, null],
    [{ key: 'n', target: { tagName: 'INPUT' } }, null],
    [{ key: '?', target: { tagName: 'TEXTAREA' } }, null],
    [{ key: 'n', target: { tagName: 'SELECT' } }, null],
    [{ key: 'n', target: { tagName: 'DIV', isContentEditable: true } }, null],
    [{ key: 'n', metaKey: true, target: body }, null],
    [{ key: 'n', ctrlKey: true, target: body }, null],
    [{ key: 'n', defaultPrevented: true, target: body }, null],
  ])('%j gives %j', (event, expected) => {
    expect(shortcutFor(event)).toBe(expected);
  });
});
