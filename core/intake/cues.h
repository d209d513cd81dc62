// Whole-word cue lists: the one matcher behind every fixed English vocabulary
// of the intake analysis (question topics, practice areas, incident types,
// injury severity, states, flags).
//
// A cue list is a list of short phrases. A phrase occurs in a text when it
// stands there as whole words, ignoring letter case:
//
//   "crash"          crash, Crash, CRASH, car-crash; not crashed (word
//                    characters are A-Z, a-z, 0-9 and _)
//   "child support"  the two words with exactly one space between them; a hyphen
//                    or no space is another spelling and is written as a cue of
//                    its own ("rear-ended", "rear ended", "rearended")
//   "fractur…"       a stem (trailing U+2026): every word that begins with
//                    fractur (fracture, fractured, fractures)
//   "hollywood, fl"  punctuation is literal
//
// Letter case is ignored for ASCII letters only, and word boundaries are ASCII:
// an accented letter or an emoji is a non-word character, like a space.
// Patterns that plain phrases cannot say are written as RE2 fragments with
// Cue::pattern; their letters outside escapes and [classes] are made caseless
// the same way, and the fragment is still matched as whole words:
//
//   Cue::pattern("i-?[0-9]+")            i-95, I95, I-4
//
// A list is compiled into one RE2 alternation when it is built, so every query
// is linear in the length of the text whatever it holds. Positions are byte
// offsets into the UTF-8 text.
//
// Example:
//   const CueList negation{"no", "not yet", "haven't", "havent"};
//   negation.occursIn("No, not yet.")          // true
//   negation.countIn("no no nope")             // 2
//
// Ordered tables (the first row whose cues occur decides) are arrays of
// CueRow<T>, looked up with firstMatchingRow.
//
// Thread behaviour: a CueList is immutable once built; all queries are const
// and safe to run from several threads at once.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <vector>

namespace re2 {
class RE2;
}

namespace calvero {

// One cue of a list: a phrase (see above) or an RE2 fragment.
struct Cue {
  constexpr Cue(const char* phrase) : text(phrase) {}       // NOLINT: implicit on purpose
  constexpr Cue(std::string_view phrase) : text(phrase) {}  // NOLINT: implicit on purpose

  // An RE2 fragment (Latin-1 syntax, ASCII only), matched as whole words with
  // its ASCII letters caseless. Groups must be non-capturing.
  static constexpr Cue pattern(std::string_view fragment) {
    Cue cue(fragment);
    cue.is_pattern = true;
    return cue;
  }

  std::string_view text;
  bool is_pattern = false;
};

// Where a cue occurs: bytes [begin, end) of the text.
struct CueMatch {
  size_t begin = 0;
  size_t end = 0;
};

class CueList {
 public:
  // Compiles the cues once. A cue that does not compile is a programming
  // error and throws std::logic_error.
  CueList(std::initializer_list<Cue> cues);

  // Whether any cue occurs anywhere in the text.
  bool occursIn(std::string_view text) const;

  // The number of occurrences found scanning left to right without overlap:
  // at each place the cues are tried in list order and the first that matches
  // is taken, and the scan goes on after it (in "hit my car" the cue
  // "hit my car" counts once, and "car" inside it does not count again).
  size_t countIn(std::string_view text) const;

  // The leftmost occurrence that begins at or after byte `from` (word
  // boundaries still look at the byte before `from`), or nothing.
  std::optional<CueMatch> findIn(std::string_view text, size_t from = 0) const;

  // The RE2 source the list compiled to (for tests and diagnostics).
  const std::string& source() const;

 private:
  std::shared_ptr<const re2::RE2> re_;
};

// One row of an ordered table: a value and the cues that select it.
template <typename T>
struct CueRow {
  T value;
  CueList cues;
};

// The value of the first row, in table order, with a cue anywhere in the text
// (not the row of the leftmost occurrence), or nullptr when none has.
template <typename T>
const T* firstMatchingRow(std::span<const CueRow<T>> rows, std::string_view text) {
  for (const CueRow<T>& row : rows) {
    if (row.cues.occursIn(text)) return &row.value;
  }
  return nullptr;
}

// Several cue lists asked at once: which of them occur in a text, found in
// one pass over it instead of one pass per list. Immutable once built and
// safe to share between threads, like the lists.
class CueListSet {
 public:
  // `lists` must outlive the set.
  explicit CueListSet(std::span<const CueList* const> lists);

  // The indexes of the lists that occur in the text, in increasing order.
  std::vector<size_t> occurring(std::string_view text) const;

  // The index of the first list that occurs in the text, or nullopt.
  std::optional<size_t> first(std::string_view text) const;

 private:
  struct Compiled;
  std::vector<const CueList*> lists_;
  std::shared_ptr<const Compiled> compiled_;  // null when the set does not compile
};

// An ordered table whose first matching row is found in one pass over the
// text (see CueListSet).
template <typename T>
class CueTable {
 public:
  CueTable(std::initializer_list<CueRow<T>> rows) : rows_(rows), set_(listsOf(rows_)) {}

  // As firstMatchingRow(rows(), text).
  const T* firstIn(std::string_view text) const {
    const auto row = set_.first(text);
    return row ? &rows_[*row].value : nullptr;
  }
  std::span<const CueRow<T>> rows() const { return rows_; }

 private:
  static std::vector<const CueList*> listsOf(const std::vector<CueRow<T>>& rows) {
    std::vector<const CueList*> lists;
    for (const CueRow<T>& row : rows) lists.push_back(&row.cues);
    return lists;
  }

  std::vector<CueRow<T>> rows_;
  CueListSet set_;
};

// An RE2 fragment with every ASCII letter outside escapes and [classes]
// replaced by a class of both its cases ("ab\\d[x]" gives "[aA][bB]\\d[x]").
// RE2's own (?i) would also fold a few non-ASCII letters (the long s, the
// Kelvin sign) into ASCII ones; callers' rules ignore case for ASCII only.
std::string asciiCaseless(std::string_view fragment);

}  // namespace calvero
