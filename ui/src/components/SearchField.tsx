// The header's search field: what is typed searches every matter of the
// workspace, and the hits take the matter list's place. "/" focuses it
// (guide/shortcuts.ts); Escape clears it, and a second Escape leaves it.
import { useFrame } from '../frame/store';
import { clearSearch, searchState, setQuery } from '../search/state';
import '../search/search.css';

export const kSearchFieldId = 'search-field';

export function SearchField() {
  const frame = useFrame();
  const query = searchState(frame.store).query.value;
  return (
    <div class="search-field" role="search">
      <label class="visually-hidden" for={kSearchFieldId}>
        Search matters
      </label>
      <input
        id={kSearchFieldId}
        type="search"
        placeholder="Search matters"
        autoComplete="off"
        spellcheck={false}
        aria-keyshortcuts="/"
        value={query}
        onInput={(event) => setQuery(frame, event.currentTarget.value)}
        onKeyDown={(event) => {
          if (event.key !== 'Escape' || event.defaultPrevented) return;
          event.preventDefault();
          if (event.currentTarget.value === '') {
            event.currentTarget.blur();
          } else {
            clearSearch(frame);
          }
        }}
      />
    </div>
  );
}
