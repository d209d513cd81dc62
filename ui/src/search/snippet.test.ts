import { describe, expect, it } from 'vitest';

import { snippetPieces } from './snippet';

const plain = (text: string) => ({ text, mark: false });
const marked = (text: string) => ({ text, mark: true });

describe('snippetPieces', () => {
  it.each([
    ['no marks', 'My son was bitten', [], [plain('My son was bitten')]],
    [
      'two words',
      "My neighbor's dog bit my son",
      [[14, 17], [18, 21]],
      [plain("My neighbor's "), marked('dog'), plain(' '), marked('bit'), plain(' my son')],
    ],
    ['the whole text', '(786) 555-0112', [[0, 14]], [marked('(786) 555-0112')]],
    ['accented letters', 'José Núñez', [[5, 10]], [plain('José '), marked('Núñez')]],
    // A letter beyond the Basic Multilingual Plane is one character, two UTF-16 units.
    ['astral letters', '𝒜 dog 𝒜', [[2, 5]], [plain('𝒜 '), marked('dog'), plain(' 𝒜')]],
    ['a stretch past the end', 'dog', [[1, 99]], [plain('d'), marked('og')]],
    ['overlapping stretches', 'dogbit', [[0, 4], [2, 6]], [marked('dogb'), marked('it')]],
    ['an empty stretch', 'dog', [[1, 1]], [plain('dog')]],
    ['markup stays text', '<b>dog</b>', [[3, 6]], [plain('<b>'), marked('dog'), plain('</b>')]],
  ] as const)('%s', (_, snippet, marks, pieces) => {
    expect(snippetPieces(snippet, marks as ReadonlyArray<readonly [number, number]>)).toEqual(pieces);
  });
});
