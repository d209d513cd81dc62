// "Check a name": before a call is put through, the caller's name, or the
// other side's, is compared with every party of every matter by the conflict
// check's own comparisons (nicknames, near spellings, company forms, phone
// numbers and e-mail addresses). Nothing is stored.
import { useEffect, useRef, useState } from 'preact/hooks';

import { useFrame } from '../frame/store';
import { scoreLabel } from '../search/labels';
import type { LookUpAnswer, LookUpMatch, LookUpSide } from '../search/records';
import { searchState } from '../search/state';
import { useModalFocus } from './modal_focus';
import '../matter/matter.css';
import '../search/search.css';

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function Match({ match, onOpen }: { match: LookUpMatch; onOpen: (id: string) => void }) {
  return (
    <li class="look-up-match">
      <p class={`flag-head${match.adverse ? ' adverse' : ''}`}>
        {match.adverse ? 'Adverse match' : 'Possible match'}
        {' · '}
        <a
          href="#"
          onClick={(event) => {
            event.preventDefault();
            onOpen(match.matterId);
          }}
        >
          {match.no}
        </a>
        <span class="meta"> · score {scoreLabel(match.score)}</span>
      </p>
      <p class="look-up-names">
        {match.matchedName} <span class="meta">({match.role} there)</span> · {match.title}
      </p>
      <p class="meta">{match.reason}</p>
    </li>
  );
}

function Answer({ answer, onOpen }: { answer: LookUpAnswer; onOpen: (id: string) => void }) {
  const { matches, checked } = answer;
  const against = `${checked} ${checked === 1 ? 'matter' : 'matters'}`;
  return (
    <div class="look-up-answer" role="status">
      <p class="look-up-summary">
        {matches.length === 0
          ? `No matches against the firm's ${against}.`
          : `${matches.length} ${matches.length === 1 ? 'match' : 'matches'} against the firm's ${against}.`}
      </p>
      {matches.length > 0 && (
        <ol class="look-up-matches">
          {matches.map((match) => (
            <Match key={`${match.matterId}\n${match.matchedName}`} match={match} onOpen={onOpen} />
          ))}
        </ol>
      )}
      <p class="meta">
        Nothing was saved: this look-up is written to no matter. Calvero flags; an attorney decides.
      </p>
    </div>
  );
}

export function NameCheckDialog() {
  const frame = useFrame();
  const { store, actions } = frame;
  const lookUpOpen = searchState(store).lookUpOpen;
  const [name, setName] = useState('');
  const [company, setCompany] = useState(false);
  const [side, setSide] = useState<LookUpSide>('client');
  const [phone, setPhone] = useState('');
  const [email, setEmail] = useState('');
  const [checking, setChecking] = useState(false);
  const [answer, setAnswer] = useState<LookUpAnswer | null>(null);
  const [error, setError] = useState<string | null>(null);
  const sheetRef = useRef<HTMLDivElement>(null);
  useModalFocus(sheetRef);

  const close = () => {
    lookUpOpen.value = false;
  };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && !event.defaultPrevented) close();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const edited = () => {
    setAnswer(null);
    setError(null);
  };
  const check = async () => {
    if (name.trim() === '' && phone.trim() === '' && email.trim() === '') {
      setError('Enter a name, a phone number or an e-mail address to check.');
      return;
    }
    setChecking(true);
    setError(null);
    try {
      const found = (await actions.invoke('check_name', {
        workspace: store.workspace.peek(),
        name,
        company,
        side,
        phone,
        email,
      })) as LookUpAnswer;
      setAnswer(found);
    } catch (failure) {
      setAnswer(null);
      setError(messageOf(failure));
    } finally {
      setChecking(false);
    }
  };
  const openMatter = (id: string) => {
    close();
    actions.selectMatter(id);
  };

  return (
    <div
      class="sheet-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) close();
      }}
    >
      <div
        class="sheet look-up-sheet"
        role="dialog"
        aria-modal="true"
        aria-labelledby="look-up-title"
        tabIndex={-1}
        ref={sheetRef}
      >
        <h2 id="look-up-title">Check a name</h2>
        <p class="meta">
          Before the call is taken: the name is compared with every party of every matter, as the conflict check
          compares a new call's parties. Nothing is saved.
        </p>
        <form
          class="look-up-form"
          onSubmit={(event) => {
            event.preventDefault();
            void check();
          }}
        >
          <label>
            Name
            <input
              type="text"
              value={name}
              autoComplete="off"
              onInput={(event) => {
                setName(event.currentTarget.value);
                edited();
              }}
            />
          </label>
          <label class="look-up-check">
            <input
              type="checkbox"
              checked={company}
              onChange={(event) => {
                setCompany(event.currentTarget.checked);
                edited();
              }}
            />
            This is a company
          </label>
          <fieldset class="look-up-side">
            <legend>Who is it?</legend>
            {(
              [
                ['client', 'The caller, a prospective client'],
                ['other', 'Someone on the other side'],
              ] as const
            ).map(([value, label]) => (
              <label class="look-up-check">
                <input
                  type="radio"
                  name="look-up-side"
                  value={value}
                  checked={side === value}
                  onChange={() => {
                    setSide(value);
                    edited();
                  }}
                />
                {label}
              </label>
            ))}
          </fieldset>
          <div class="intake-pair">
            <label>
              Phone (optional)
              <input
                type="tel"
                value={phone}
                onInput={(event) => {
                  setPhone(event.currentTarget.value);
                  edited();
                }}
              />
            </label>
            <label>
              E-mail (optional)
              <input
                type="email"
                value={email}
                onInput={(event) => {
                  setEmail(event.currentTarget.value);
                  edited();
                }}
              />
            </label>
          </div>
          {error && (
            <p class="form-error" role="alert">
              {error}
            </p>
          )}
          {answer && <Answer answer={answer} onOpen={openMatter} />}
          <div class="sheet-actions">
            <button type="button" class="button" onClick={close}>
              Close
            </button>
            <button type="submit" class="button primary" disabled={checking}>
              {checking ? 'Checking…' : 'Check'}
            </button>
          </div>
        </form>
      </div>
    </div>
  );
}
