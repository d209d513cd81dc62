/*
 * Reads typed search text, decides when a field is an exact match, turns marked index snippets
 * into character ranges, and merges the two hit lists into one ranking. parseSearchQuery splits
 * the text into words by Unicode category (via utf8proc) and derives prefix_last, phone_key and
 * name_like. isExactMatch and nameHit set SearchHit::exact. rankHits reads exact, by_name and
 * score to order the hits, then caps them per matter and in total and drops repeated places. No
 * state is shared between calls.
 */
#include "core/rules/search_ranking.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>

#include <utf8proc.h>

#include "core/base/text.h"
#include "core/rules/conflicts.h"

namespace calvero {
namespace {

// The characters of a word: letters, marks and digits of any script, as the
// index's tokenizer sees them.
enum class CharClass { kSeparator, kMark, kLetterOrDigit };

// Letters (Lu, Ll, Lt, Lm, Lo) and numbers (Nd, Nl, No) are word characters. Nonspacing, spacing
// and enclosing marks are marks. Everything else, including punctuation such as an apostrophe, is
// a separator, which is why "O'Connor" reads as two words.
CharClass classOf(char32_t cp) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
      return CharClass::kLetterOrDigit;
    case UTF8PROC_CATEGORY_MN: case UTF8PROC_CATEGORY_MC: case UTF8PROC_CATEGORY_ME:
      return CharClass::kMark;
    default:
      return CharClass::kSeparator;
  }
}

// The signs a phone number is written with besides its digits.
bool isPhoneSign(char c) {
  return c == ' ' || c == '+' || c == '-' || c == '(' || c == ')' || c == '.' || c == '/';
}

// Seven digits or more, and nothing but digits and the signs above.
bool readsAsPhoneNumber(std::string_view text) {
  // Only ASCII digits are counted. Any other character outside the phone signs, a letter included,
  // rejects the text at once. "555-0147" has 7 digits and reads as a phone number; "555-014" has 6
  // and does not. Empty text has no digits, so it is rejected.
  size_t digits = 0;
  for (char c : text) {
    if (text::isAsciiDigit(static_cast<unsigned char>(c))) {
      ++digits;
    } else if (!isPhoneSign(c)) {
      return false;
    }
  }
  return digits >= 7;
}

// A word of one character as the last one is not widened to every word it
// begins: that would be most of the index.
constexpr size_t kShortestPrefix = 2;
// name_like needs between one and this many words. A nine-word sentence is not compared with party
// names.
constexpr size_t kLongestName = 6;  // words

// ends_in_word is true when the last code point was a letter, digit or mark. has_digit records
// ASCII 0-9 only.
struct Words {
  std::vector<std::string> words;
  bool ends_in_word = false;
  bool has_digit = false;
};

Words wordsOf(std::string_view text) {
  Words out;
  std::string word;
  bool letter_or_digit = false;
  // A run made only of marks, such as a lone U+0301, is dropped, because letter_or_digit never
  // became true.
  auto flush = [&] {
    if (letter_or_digit) out.words.push_back(word);
    word.clear();
    letter_or_digit = false;
  };
  for (size_t pos = 0; pos < text.size();) {
    size_t len = 0;
    const char32_t cp = text::decodeAt(text, pos, &len);
    const CharClass kind = classOf(cp);
    // A separator ends the word and clears ends_in_word. A trailing space or "." therefore makes
    // the last word count as finished.
    if (kind == CharClass::kSeparator) {
      flush();
      out.ends_in_word = false;
    } else {
      // Marks are kept inside the word so accents stay attached. They do not by themselves make
      // the run a word.
      word.append(text.substr(pos, len));
      letter_or_digit = letter_or_digit || kind == CharClass::kLetterOrDigit;
      out.ends_in_word = true;
      // Digits of other scripts still form words but do not set has_digit, so they do not stop
      // name_like.
      if (cp >= '0' && cp <= '9') out.has_digit = true;
    }
    pos += len;
  }
  flush();
  return out;
}

// Matter id, field, line (empty when absent) and snippet are joined with the unit separator 0x1F,
// so that no two different places can build the same key. A party found both by name and by the
// index gives the same key.
std::string placeKey(const SearchHit& hit) {
  std::string key = hit.matter_id + '\x1f' + hit.field + '\x1f';
  if (hit.line) key += std::to_string(*hit.line);
  return key + '\x1f' + hit.snippet;
}

// Tier 0 is an exact match from either source, tier 1 a name comparison, and tier 2 a full-text
// hit.
int tierOf(const SearchHit& hit) {
  if (hit.exact) return 0;
  return hit.by_name ? 1 : 2;
}

}  // namespace

// The length is counted in code points on the sanitized, trimmed text, so white space around it
// does not count. Words are read from the untrimmed text instead.
Result<SearchQuery> parseSearchQuery(std::string_view typed) {
  const std::string valid = text::sanitizeUtf8(typed);
  SearchQuery query;
  query.text = std::string(text::trim(valid));
  if (text::codePointCount(query.text) > kMaxSearchChars) {
    return makeError(ErrorCode::kInvalidArgument, "A search can be at most " + std::to_string(kMaxSearchChars) +
                                                      " characters long; shorten it and search again.");
  }
  // Read with the white space around it: a space after the last word says
  // that it is finished.
  Words read = wordsOf(valid);
  query.words = std::move(read.words);
  // A one-character last word is never a prefix. In "dog b", prefix_last is false.
  query.prefix_last = read.ends_in_word && !query.words.empty() &&
                      text::codePointCount(query.words.back()) >= kShortestPrefix;
  // A key is set only when the whole trimmed text is phone-like. "call 305 555 0147" gets no key
  // because of its letters.
  if (readsAsPhoneNumber(query.text)) query.phone_key = conflicts::phoneKey(query.text);
  // An '@' rules out an e-mail address, which otherwise has no digits and could pass as a name.
  query.name_like = !query.words.empty() && query.words.size() <= kLongestName && !read.has_digit &&
                    query.text.find('@') == std::string::npos;
  return query;
}

bool isExactMatch(const SearchQuery& query, std::string_view field, std::string_view text) {
  if (field == "phone") {
    if (query.phone_key.empty()) return false;
    const std::string key = conflicts::phoneKey(text);
    // Equal keys match. A typed key of exactly 7 digits also matches a longer stored key ending in
    // it: "555-0147" matches "(305) 555-0147" (3055550147). An empty typed key never matches.
    return key == query.phone_key || (query.phone_key.size() == 7 && key.size() > 7 && key.ends_with(query.phone_key));
  }
  if (field == "email") {
    // The typed text must contain '@'. The two texts are then compared by their conflict-check
    // e-mail keys.
    return query.text.find('@') != std::string::npos &&
           conflicts::emailKey(query.text) == conflicts::emailKey(text);
  }
  if (field == "no" || field == "party" || field == "title") {
    const std::vector<std::string> typed = conflicts::nameTokens(query.text);
    // Token lists are compared in order, so "Nunez Jose" does not match "José Núñez". A query with
    // no tokens never matches, even an empty field.
    return !typed.empty() && typed == conflicts::nameTokens(text);
  }
  // Every other field, such as transcript, is never exact.
  return false;
}

// Markers are compared as single bytes before decoding, so start and end must be ASCII. Offsets
// count code points.
void setMarkedSnippet(SearchHit& hit, std::string_view marked, char start, char end, bool mark_whole) {
  const std::string valid = text::sanitizeUtf8(marked);
  hit.snippet.clear();
  hit.marks.clear();
  size_t chars = 0;
  bool in_mark = false;
  size_t mark_start = 0;
  auto close = [&] {
    // Only non-empty ranges are recorded, so "\x02\x03" gives none. A start inside an open mark
    // keeps the first start. An end with no open mark is dropped.
    if (in_mark && mark_start < chars) hit.marks.emplace_back(mark_start, chars);
    in_mark = false;
  };
  for (size_t pos = 0; pos < valid.size();) {
    if (valid[pos] == start) {
      if (!in_mark) mark_start = chars;
      in_mark = true;
      ++pos;
    } else if (valid[pos] == end) {
      close();
      ++pos;
    } else {
      size_t len = 0;
      text::decodeAt(valid, pos, &len);
      hit.snippet.append(valid, pos, len);
      ++chars;
      pos += len;
    }
  }
  // Closes a mark left open at the end of the text.
  close();
  if (hit.marks.empty() && mark_whole && chars > 0) hit.marks.emplace_back(0, chars);
}

SearchHit nameHit(const ConflictFlag& flag, const SearchQuery& query) {
  SearchHit hit;
  hit.matter_id = flag.matterId;
  hit.no = flag.matterNo;
  hit.title = flag.matterTitle;
  hit.field = "party";
  hit.snippet = flag.matchedName;
  const size_t chars = text::codePointCount(text::sanitizeUtf8(flag.matchedName));
  if (chars > 0) hit.marks.emplace_back(0, chars);
  // The same name, or the same company, after the check's normalising.
  hit.exact = flag.score >= 1 || isExactMatch(query, "party", flag.matchedName);
  if (!hit.exact) hit.basis = flag.basis;
  hit.by_name = true;
  hit.score = flag.score;
  return hit;
}

std::vector<SearchHit> rankHits(std::vector<SearchHit> by_name, std::vector<SearchHit> by_text,
                                size_t limit, size_t per_matter) {
  // Name hits go first. Since the sort is stable and the comparator never orders two tier-0 hits,
  // exact hits keep this input order, name hits before text hits.
  std::vector<SearchHit> all = std::move(by_name);
  all.insert(all.end(), std::make_move_iterator(by_text.begin()), std::make_move_iterator(by_text.end()));
  std::stable_sort(all.begin(), all.end(), [](const SearchHit& a, const SearchHit& b) {
    const int ta = tierOf(a), tb = tierOf(b);
    if (ta != tb) return ta < tb;
    return ta != 0 && a.score > b.score;
  });
  std::map<std::string, size_t> of_matter;
  std::set<std::string> places;
  std::vector<SearchHit> kept;
  for (SearchHit& hit : all) {
    // Stops once limit hits are kept. A limit of 0 keeps nothing.
    if (kept.size() >= limit) break;
    if (of_matter[hit.matter_id] >= per_matter) continue;
    // The first, higher-ranked hit at a place wins. A repeated place is skipped before it counts
    // toward its matter's cap.
    if (!places.insert(placeKey(hit)).second) continue;
    ++of_matter[hit.matter_id];
    kept.push_back(std::move(hit));
  }
  return kept;
}

}  // namespace calvero
