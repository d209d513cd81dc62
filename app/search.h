// Finding things across the workspace: firm-wide search of the matters, and
// the conflict look-up of a name before a call is taken. Both only read; the
// look-up is written to no matter.
//
// Search joins two sources: the store's full-text index (core/store/
// search_index.h) for every word of every matter, and the conflict check's
// name comparisons (core/rules/conflicts.h) over every party, so that a
// nickname or a name spelt one letter off still finds its matter. The
// ranking is core/rules/search_ranking.h's.
//
// The commands behind the table of app.h (cases::searchMatters and
// cases::checkName, app/use_case.h):
//   search_matters {query, limit?}   → {query, hits: [{matterId, no, title, field, line?,
//                                      speaker?, snippet, marks, exact?, basis?}],
//                                      nothingToSearch?: true when the query holds no
//                                      word or number}
//   check_name {name, company?, side?, phone?, email?}
//                                    → {party, checked, matches: [{matterId, no, title,
//                                      matchedName, role, adverse, basis, score, reason}]}
// "side" is "client" (the caller, a prospective client; the default) or
// "other" (someone on the other side of the caller's matter); it decides
// which matches are adverse. "marks" are [start, end) pairs of characters
// (code points) of the snippet.
//
// Thread behaviour: as App::invoke, under the workspace's lock.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "core/base/result.h"
#include "core/rules/search_ranking.h"

namespace calvero {

class ConflictIndex;
class MatterStore;

// The places of the workspace's matters that a query finds, ranked. The
// name comparisons run on `names` (the workspace's conflict index) when the
// query could be a name; without an index only the full-text index is
// asked.
Result<std::vector<SearchHit>> searchMatters(const MatterStore& store, std::string_view workspace,
                                             const SearchQuery& query, const ConflictIndex* names,
                                             size_t limit);

}  // namespace calvero
