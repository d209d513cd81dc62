// Firm-wide search, the parts that do not depend on where the matters are
// stored: reading what the user typed, telling an exact match of a name or
// number from a mere occurrence of its words, and putting the places found by
// the store's full-text index and by the conflict check's name comparisons
// into one ranked list.
//
// Ranking: first the places whose whole text is what was typed (a party's
// name after the conflict check's folding, a matter number, a phone number or
// an e-mail address); then the names the conflict check's comparisons match
// (nicknames, spellings one letter apart, company forms) by falling score;
// then the full-text places by falling relevance. A matter shows at most a
// few places.
//
// Everything here is pure and thread-safe.
//
//   auto query = parseSearchQuery("Jose Nunez");   // words {"Jose", "Nunez"}
//   std::vector<SearchHit> hits = rankHits(names, texts, 50, 3);
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.h"
#include "core/records/records.h"

namespace calvero {

// The longest search, in characters; a longer one is refused with a plain
// message rather than sent to the index.
inline constexpr size_t kMaxSearchChars = 200;

struct SearchQuery {
  std::string text;  // as typed, without surrounding white space
  // The runs of letters, marks and digits of the text as typed; each holds
  // at least one letter or digit. The index folds case and accents itself.
  std::vector<std::string> words;
  // The last word may be unfinished: the text does not end in white space
  // or punctuation, as while it is being typed.
  bool prefix_last = false;
  // When the text reads as a phone number (digits and the signs numbers are
  // written with, seven digits or more): its digits as the conflict check's
  // phone key.
  std::string phone_key;
  // When the text could be a name (one to six words, no digits): it is also
  // compared with every party by the conflict check's comparisons.
  bool name_like = false;
};

// Reads what the user typed. A text of only white space or punctuation
// gives a query without words (which finds nothing); a text longer than
// kMaxSearchChars is a kInvalidArgument error.
Result<SearchQuery> parseSearchQuery(std::string_view text);

// Whether the whole text of a field is what the query names: the same name
// or title after the conflict check's folding ("jose nunez" is "José
// Núñez"), the same matter number, the same phone number (or its last seven
// digits) or the same e-mail address.
bool isExactMatch(const SearchQuery& query, std::string_view field, std::string_view text);

// A place in a matter that a search found.
struct SearchHit {
  std::string matter_id;
  std::string no;
  std::string title;
  std::string field;  // as TextHit::field (core/store/search_index.h)
  std::optional<int> line;
  std::optional<std::string> speaker;
  std::string snippet;  // plain text
  // The matched stretches of the snippet, [start, end) in characters (code
  // points), in order and not overlapping.
  std::vector<std::pair<size_t, size_t>> marks;
  // For a name the conflict check's comparisons matched without it being
  // the same name: their basis ("nickname", "fuzzy", "name", "company").
  std::optional<std::string> basis;
  bool exact = false;
  bool by_name = false;  // found by the name comparisons
  double score = 0;      // the comparison's score, or the index's relevance
};

// Sets the hit's snippet from text whose matched words stand between the
// characters `start` and `end`; a text without marks is marked whole when
// `mark_whole` (a phone number found by its digits).
void setMarkedSnippet(SearchHit& hit, std::string_view marked, char start, char end, bool mark_whole);

// The hit of a party whose name the conflict check's comparisons matched.
SearchHit nameHit(const ConflictFlag& flag, const SearchQuery& query);

// One list from the name comparisons' hits and the full-text hits, ranked as
// the header says, the same place found twice kept once, at most
// `per_matter` places of a matter and `limit` in all.
std::vector<SearchHit> rankHits(std::vector<SearchHit> by_name, std::vector<SearchHit> by_text,
                                size_t limit, size_t per_matter);

}  // namespace calvero
