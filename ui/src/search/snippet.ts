// A hit's snippet as pieces of plain and matched text, for the page to show
// the matches as <mark> elements: the snippet is always text, never markup.

export interface SnippetPiece {
  text: string;
  mark: boolean;
}

// `marks` count characters (code points), as the core does: a letter outside
// the Basic Multilingual Plane is one character, not two UTF-16 units.
// Stretches out of order, overlapping or past the end are skipped or cut.
export function snippetPieces(snippet: string, marks: ReadonlyArray<readonly [number, number]>): SnippetPiece[] {
  const chars = Array.from(snippet);
  const pieces: SnippetPiece[] = [];
  const push = (text: string, mark: boolean) => {
    if (text !== '') pieces.push({ text, mark });
  };
  let done = 0;
  for (const [start, end] of marks) {
    const from = Math.max(start, done);
    const to = Math.min(end, chars.length);
    if (to <= from) continue;
    push(chars.slice(done, from).join(''), false);
    push(chars.slice(from, to).join(''), true);
    done = to;
  }
  push(chars.slice(done).join(''), false);
  return pieces;
}
