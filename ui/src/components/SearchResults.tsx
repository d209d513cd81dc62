// The search hits in the matter list's place, while the header's search field
// holds text: the matters found, in the order of their best hit, each with
// the places in it where the words were found and a few words around them,
// the matched ones marked. Choosing a place opens the matter (at the line,
// for a transcript line).
import { useFrame } from '../frame/store';
import { groupHits, hitCount, placeLabel, type HitGroup } from '../search/labels';
import type { SearchHit } from '../search/records';
import { snippetPieces } from '../search/snippet';
import { chooseHit, hitKey, searchState } from '../search/state';

function Snippet({ hit }: { hit: SearchHit }) {
  return (
    <span class="hit-snippet">
      {snippetPieces(hit.snippet, hit.marks).map((piece) => (piece.mark ? <mark>{piece.text}</mark> : piece.text))}
    </span>
  );
}

function Group({ group, chosen }: { group: HitGroup; chosen: string | null }) {
  const frame = useFrame();
  const open = frame.store.view.value === 'matter' && frame.store.selectedId.value === group.matterId;
  return (
    <li class={`search-group${open ? ' open' : ''}`}>
      <span class="rail-title">
        <span class="rail-title-text">{group.title}</span>
      </span>
      <span class="rail-detail">{group.no}</span>
      <ul class="search-places">
        {group.hits.map((hit) => {
          const key = hitKey(hit);
          return (
            <li key={key}>
              <button
                type="button"
                class="search-hit"
                aria-current={open && key === chosen ? 'true' : undefined}
                onClick={() => chooseHit(frame, hit)}
              >
                <span class="hit-place">{placeLabel(hit)}</span>
                <Snippet hit={hit} />
              </button>
            </li>
          );
        })}
      </ul>
    </li>
  );
}

export function SearchResults() {
  const { store } = useFrame();
  const state = searchState(store);
  const status = state.status.value;
  const hits = state.hits.value;
  const answered = state.answeredFor.value;
  const chosen = state.chosen.value;

  let head: string;
  if (status === 'searching' && answered === '') head = 'Searching…';
  else if (status === 'failed') head = 'Search';
  else head = hits.length === 0 ? 'No matches' : hitCount(hits);

  return (
    <section class="search-results" aria-label="Search results" aria-busy={status === 'searching'}>
      <div class="rail-head">
        <span role="status">{head}</span>
      </div>
      {status === 'failed' && <p class="search-message">{state.failure.value}</p>}
      {status === 'done' && hits.length === 0 && (
        <p class="search-message">
          {state.nothingToSearch.value
            ? 'Type a word, a name or a phone number to search for.'
            : `Nothing in this workspace matches “${answered}”. Try part of a name, a phone number or a word the caller said.`}
        </p>
      )}
      <ul class="rail-list search-groups">
        {groupHits(hits).map((group) => (
          <Group key={group.matterId} group={group} chosen={chosen} />
        ))}
      </ul>
    </section>
  );
}
