// Help: the steps of the work, the keyboard, the quick-start guide, the tour
// again, the check of an exported bundle, and what this build is.
import { useFrame } from '../frame/store';
import { kBuild } from '../guide/build_settings';
import { tourState } from '../guide/tour_state';
import '../guide/guide.css';
import { kProduct } from '../types';
import { BundleCheck } from './BundleCheck';

const kSteps: ReadonlyArray<[string, string]> = [
  [
    'Calls arrive as matter files',
    'The intake line answers after hours. By morning each call is a matter: summary, parties, conflict check, candidate deadlines and a next action.',
  ],
  ['Add a call from anywhere else', 'Add a call takes a recording and its transcript and builds the same matter file.'],
  ['Read it like a document', 'Numbers beside each fact link to the line of the call it came from.'],
  ['Clear or confirm conflicts', 'Every party is checked against every matter. Calvero flags; you decide, with a note.'],
  [
    'Verify dates, complete intake, export',
    'Candidate deadlines always say Verify this date. Mark intake complete, then export the bundle whenever you need it.',
  ],
];

const kKeys: ReadonlyArray<[string, string]> = [
  ['N', 'Add a call'],
  ['?', 'Help'],
  ['/', 'Search every matter; Esc clears the search'],
  ['Esc', 'Close a dialog or the tour'],
];

export function HelpView() {
  const { actions } = useFrame();
  const showTourAgain = () => {
    tourState().reset();
    actions.setView('matter');
  };
  return (
    <article class="document-body help-view">
      <h1>Help</h1>
      <p class="meta">
        {kProduct.name} · {kProduct.descriptor}
      </p>

      <h2>How it works</h2>
      <ol class="help-steps">
        {kSteps.map(([title, text]) => (
          <li key={title}>
            <strong>{title}.</strong> {text}
          </li>
        ))}
      </ol>

      <h2>Keyboard</h2>
      <table class="help-keys">
        <tbody>
          {kKeys.map(([key, meaning]) => (
            <tr key={key}>
              <td>
                <kbd>{key}</kbd>
              </td>
              <td>{meaning}</td>
            </tr>
          ))}
        </tbody>
      </table>

      <h2>Guides</h2>
      <p>
        <a href="/quick-start.pdf" target="_blank" rel="noopener">
          Quick-start guide (PDF)
        </a>
      </p>
      <p>
        <button type="button" class="button" onClick={showTourAgain}>
          Show the tour again
        </button>
      </p>

      <BundleCheck />

      <h2>About</h2>
      <p class="meta">
        {kProduct.name} {kProduct.version} · {kBuild.makerLine}
      </p>
      <p class="meta">Support: {kBuild.supportAddress}</p>
    </article>
  );
}
