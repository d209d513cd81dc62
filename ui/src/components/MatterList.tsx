// The matter list: the since notice, the pull's progress line, the head line
// with the count, and one entry per matter in list order; or, while a search
// is typed, its hits (SearchResults).
import { detailLine } from '../frame/format';
import { useFrame } from '../frame/store';
import { searchState } from '../search/state';
import type { MatterSummary } from '../types';
import { SearchResults } from './SearchResults';

function Entry({ matter, current, isNew, zone, now }: {
  matter: MatterSummary;
  current: boolean;
  isNew: boolean;
  zone: string;
  now: Date;
}) {
  const { actions } = useFrame();
  return (
    <li>
      <button
        type="button"
        class="rail-entry"
        aria-current={current ? 'true' : undefined}
        onClick={() => actions.selectMatter(matter.id)}
      >
        <span class="rail-title">
          {isNew && <span class="badge-new">New</span>}
          <span class="rail-title-text">{matter.title}</span>
        </span>
        <span class="rail-detail">{detailLine(matter, zone, now)}</span>
      </button>
    </li>
  );
}

// While the header's search field holds text, its hits take the list's place.
export function MatterList() {
  const { store } = useFrame();
  return (
    <nav class="rail" aria-label="Matters" data-tour="rail">
      {store.sinceNotice.value && (
        <div class="since-notice" role="status">
          {store.sinceNotice.value}
        </div>
      )}
      {store.busy.value === 'pull' && <p class="rail-checking">Checking the intake line…</p>}
      {searchState(store).query.value.trim() !== '' ? <SearchResults /> : <List />}
    </nav>
  );
}

function List() {
  const { store } = useFrame();
  const matters = store.orderedMatters.value;
  const newSet = store.newSet.value;
  const selected = store.view.value === 'matter' ? store.selectedId.value : null;
  const zone = store.firm.value.timezone;
  const now = new Date();
  return (
    <>
      <div class="rail-head">
        <span>Matters</span>
        <span class="rail-count">{store.matters.value.length}</span>
      </div>
      <ul class="rail-list">
        {matters.map((matter) => (
          <Entry
            key={matter.id}
            matter={matter}
            current={matter.id === selected}
            isNew={newSet.has(matter.id)}
            zone={zone}
            now={now}
          />
        ))}
      </ul>
    </>
  );
}
