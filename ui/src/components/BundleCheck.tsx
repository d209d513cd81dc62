// Help's "Check an exported bundle": choose a bundle that Calvero exported
// and see, entry by entry, whether it still matches its manifest.
import { useState } from 'preact/hooks';

import { useFrame } from '../frame/store';
import { checkBundle, isMatch, problemsFirst, type BundleReport } from '../guide/bundle_check';

type Check =
  | { kind: 'idle' }
  | { kind: 'checking'; name: string }
  | { kind: 'done'; name: string; report: BundleReport }
  | { kind: 'failed'; name: string; message: string };

export function BundleCheck() {
  const { store, actions } = useFrame();
  const [check, setCheck] = useState<Check>({ kind: 'idle' });

  async function onChoose(input: HTMLInputElement) {
    const file = input.files?.[0];
    if (!file) return;
    setCheck({ kind: 'checking', name: file.name });
    try {
      const report = await checkBundle(actions.invoke, store.workspace.peek(), file);
      setCheck({ kind: 'done', name: file.name, report });
    } catch (error) {
      setCheck({ kind: 'failed', name: file.name, message: error instanceof Error ? error.message : String(error) });
    }
    input.value = '';
  }

  return (
    <section class="bundle-check" aria-labelledby="bundle-check-heading">
      <h2 id="bundle-check-heading">Check an exported bundle</h2>
      <p>
        Every bundle lists the size and SHA-256 of each of its files in its manifest. Choose a bundle to see whether
        anything in it was changed, removed or added since Calvero exported it.
      </p>
      <label class="settings-field">
        Bundle (.zip)
        <input
          type="file"
          accept=".zip,application/zip"
          disabled={check.kind === 'checking'}
          onChange={(event) => void onChoose(event.currentTarget)}
        />
      </label>
      <div class="bundle-report" aria-live="polite">
        {check.kind === 'checking' && <p class="meta">Checking {check.name}…</p>}
        {check.kind === 'failed' && (
          <p class="bundle-verdict not-intact">
            {check.name}: {check.message}
          </p>
        )}
        {check.kind === 'done' && (
          <>
            <p class={`bundle-verdict ${check.report.intact ? 'intact' : 'not-intact'}`}>
              <strong>{check.name}</strong> — {check.report.verdict}
            </p>
            {check.report.entries.length > 0 && (
              <ul class="bundle-entries">
                {problemsFirst(check.report.entries).map((entry) => (
                  <li key={`${entry.state}:${entry.path}`} class={isMatch(entry) ? 'match' : 'differs'}>
                    {entry.line}
                  </li>
                ))}
              </ul>
            )}
          </>
        )}
      </div>
    </section>
  );
}
