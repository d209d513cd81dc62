/*
 * Lists the searchable places of a matter, folds text the way the index compares it, and ranks and
 * trims the places a query matched. Folding runs text through utf8proc to decompose and case fold
 * it, drops the accents of Latin letters, turns runs of non-word characters into single spaces,
 * then recomposes the result. markedSnippet folds each word of a place the same way, so that it
 * can compare them with the output of foldedQueryWords. Ranking joins a length score, weighted by
 * field, with a sort, a cap per matter and a duplicate check in bestCandidates.
 */
#include "core/store/search_places.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>

#include "core/base/text.h"

namespace calvero::search_internal {
namespace {

// Missing or empty text adds no place, and field places leave line and speaker unset.
void add(std::vector<SearchPlace>& places, std::string field, const std::optional<std::string>& text,
         bool phone = false) {
  if (!text || text->empty()) return;
  places.push_back(SearchPlace{std::move(field), std::nullopt, std::nullopt, *text, phone});
}

// Text through utf8proc with `options`; invalid UTF-8 is read with U+FFFD.
std::string mapped(std::string_view text, int options) {
  // Sanitizing first means utf8proc_map only sees valid UTF-8.
  const std::string valid = text::sanitizeUtf8(text);
  utf8proc_uint8_t* out = nullptr;
  const utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(valid.data()),
                                          static_cast<utf8proc_ssize_t>(valid.size()), &out,
                                          static_cast<utf8proc_option_t>(options));
  // A negative result is a utf8proc error, so the sanitized text is returned unmapped.
  std::string result = n < 0 ? valid : std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
  // utf8proc_map allocates `out` with malloc, so it is released with free.
  std::free(out);
  return result;
}

// Whether a combining mark on this base letter is an accent to drop: the
// Latin letters (and the Latin letters of Vietnamese); the marks of other
// scripts are part of their letters.
bool isLatinBase(utf8proc_int32_t base) { return base < 0x0250 || (base >= 0x1E00 && base <= 0x1EFF); }

void appendCodePoint(std::string& out, utf8proc_int32_t cp) {
  utf8proc_uint8_t buffer[4];
  const utf8proc_ssize_t n = utf8proc_encode_char(cp, buffer);
  out.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
}

// Calls each(start, end) for the byte range of each word of `text` (valid
// UTF-8), in order.
template <typename Each>
void forEachWord(std::string_view text, Each&& each) {
  size_t at = 0;
  size_t start = std::string_view::npos;
  while (at < text.size()) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                                                static_cast<utf8proc_ssize_t>(text.size() - at), &cp);
    // An undecodable byte moves on by one byte and counts as a non-word character, which closes
    // any open word.
    const size_t length = n > 0 ? static_cast<size_t>(n) : 1;
    const bool word = n > 0 && text::isWordCharacter(static_cast<char32_t>(cp));
    if (word && start == std::string_view::npos) start = at;
    if (!word && start != std::string_view::npos) {
      each(start, at);
      start = std::string_view::npos;
    }
    at += length;
  }
  // A word that runs to the end of the text has no following separator, so it is closed here.
  if (start != std::string_view::npos) each(start, text.size());
}

// The same phone number written twice in a matter (the caller's number and
// the client's) is one place to show.
std::string sameness(const Candidate& c) {
  // The \x1f separators keep matter id, field and text from running together into another key.
  std::string key = c.matter_id + '\x1f' + c.field + '\x1f';
  if (c.field == "phone") {
    std::string digits;
    for (char ch : c.text) {
      if (ch >= '0' && ch <= '9') digits.push_back(ch);
    }
    // "+1 (305) 555-0147" and "305-555-0147" are one number.
    if (digits.size() == 11 && digits[0] == '1') digits.erase(0, 1);
    key += digits;
  } else if (c.field != "transcript") {
    // Other fields are the same place only when their text is exactly the same.
    key += c.text;
  } else {
    // Transcript lines are keyed by row, so the same words said on two lines stay two places.
    key += std::to_string(c.row);
  }
  return key;
}

double fieldWeight(std::string_view field) {
  if (field == "no" || field == "party" || field == "phone" || field == "email") return 3;
  if (field == "title") return 2;
  return 1;
}

// The words of a text as the index counts them, near enough: runs of ASCII
// letters and digits and of any other characters but ASCII ones.
size_t wordCount(std::string_view text) {
  size_t words = 0;
  bool in_word = false;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // OR-ing 0x20 lower-cases an ASCII letter. Every byte of 0x80 or above counts as part of a
    // word, so "café" is one word and "a-b c" is three.
    const bool part = byte >= 0x80 || (byte >= '0' && byte <= '9') || ((byte | 0x20) >= 'a' && (byte | 0x20) <= 'z');
    if (part && !in_word) ++words;
    in_word = part;
  }
  return words;
}

// A snippet shows at most 16 words and up to 3 of them before the first match.
constexpr size_t kSnippetWords = 16;
constexpr size_t kWordsBeforeTheMatch = 3;

}  // namespace

std::vector<SearchPlace> searchPlacesOf(const Matter& matter) {
  std::vector<SearchPlace> places;
  add(places, "no", matter.no);
  add(places, "title", matter.title);
  add(places, "summary", matter.summary);
  for (const Party& p : matter.parties) add(places, "party", p.name);
  // Phone places are flagged so that phoneKeys also indexes them by their digits.
  for (const Party& p : matter.parties) add(places, "phone", p.phone, true);
  add(places, "phone", matter.facts.phone, true);
  for (const Intake& i : matter.intakes) add(places, "phone", i.callerNumber, true);
  for (const Party& p : matter.parties) add(places, "email", p.email);
  add(places, "email", matter.facts.email);
  const IntakeFacts& f = matter.facts;
  // Each fact is paired with its field name by pointer, and empty facts are still skipped by add.
  for (const auto& [field, text] : {std::pair{"narrative", &f.narrative}, std::pair{"location", &f.location},
                                    std::pair{"treatment", &f.treatment}, std::pair{"policeReport", &f.policeReport},
                                    std::pair{"priorCounsel", &f.priorCounsel}, std::pair{"callback", &f.callback},
                                    std::pair{"incidentType", &f.incidentType}}) {
    add(places, field, *text);
  }
  for (const Injury& injury : f.injuries) add(places, "injury", injury.text);
  for (const Party& p : matter.parties) add(places, "note", p.note);
  for (const ConflictFlag& flag : matter.conflicts) {
    if (flag.resolution) add(places, "note", flag.resolution->note);
  }
  for (const MatterDocument& d : matter.documents) add(places, "document", d.name);
  for (const Intake& intake : matter.intakes) {
    for (const TranscriptLine& l : intake.lines) {
      if (l.text.empty()) continue;
      // Transcript places keep their line number and speaker, unlike field places.
      places.push_back(SearchPlace{"transcript", l.n, l.speaker, l.text, false});
    }
  }
  return places;
}

std::string foldForSearch(std::string_view text) {
  // Compatibility decomposition with case folding splits "Ñ" into "n" and a separate combining
  // tilde, which the loop can then drop.
  const std::string decomposed = mapped(text, UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT | UTF8PROC_CASEFOLD);
  std::string kept;
  kept.reserve(decomposed.size());
  utf8proc_int32_t base = 0;
  bool pending_space = false;
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(decomposed.data());
  for (size_t at = 0; at < decomposed.size();) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t n =
        utf8proc_iterate(bytes + at, static_cast<utf8proc_ssize_t>(decomposed.size() - at), &cp);
    at += n > 0 ? static_cast<size_t>(n) : 1;
    if (n <= 0) continue;
    const bool mark = utf8proc_category(cp) == UTF8PROC_CATEGORY_MN;
    // `base` is the last non-mark character. A mark after a Latin base is an accent and is
    // dropped, and a mark with no base (base 0) is kept.
    if (mark && base != 0 && isLatinBase(base)) continue;
    if (!mark) base = cp;
    if (!text::isWordCharacter(static_cast<char32_t>(cp))) {
      // A separator only becomes a space before a later kept character, and never at the start, so
      // the result has no space at either end.
      pending_space = !kept.empty();
      base = 0;
      continue;
    }
    if (pending_space) kept.push_back(' ');
    pending_space = false;
    appendCodePoint(kept, cp);
  }
  // The marks other scripts keep go back onto their letters (and Hangul's
  // jamo back into syllables).
  return mapped(kept, UTF8PROC_COMPOSE);
}

std::vector<std::string> foldedQueryWords(const TextQuery& query) {
  std::vector<std::string> out;
  for (const std::string& word : query.words) {
    const std::string folded = foldForSearch(word);
    size_t start = 0;
    // A word that folds to "o brien" gives two words; one that folds to "" gives none.
    while (start < folded.size()) {
      size_t end = folded.find(' ', start);
      if (end == std::string::npos) end = folded.size();
      if (end > start) out.push_back(folded.substr(start, end - start));
      start = end + 1;
    }
  }
  return out;
}

std::string phoneKeys(std::string_view phone) {
  std::string digits;
  size_t characters = 0;
  for (size_t at = 0; at < phone.size() && characters < 40; ++at) {
    const auto byte = static_cast<unsigned char>(phone[at]);
    // Continuation bytes (10xxxxxx) are not counted, so the limit is 40 characters, not 40 bytes.
    if ((byte & 0xC0) != 0x80) ++characters;  // the first byte of a character
    if (characters <= 40 && byte >= '0' && byte <= '9') digits.push_back(static_cast<char>(byte));
  }
  if (digits.empty()) return "";
  std::string keys = digits;
  // "+1 305-555-0147" gives "13055550147 3055550147 5550147". Seven digits or fewer give only the
  // digits themselves.
  if (digits.size() == 11 && digits[0] == '1') keys += " " + digits.substr(1);
  if (digits.size() > 7) keys += " " + digits.substr(digits.size() - 7);
  return keys;
}

double relevanceOf(std::string_view field, std::string_view text) {
  // BM25's length part: k1 = 1.2, b = 0.75, a place of twelve words being
  // typical. Every place found holds every word, so the words' rarity would
  // not tell them apart; leaving it out keeps the cost of a common word as
  // low as that of a rare one.
  constexpr double kK1 = 1.2, kB = 0.75, kTypicalWords = 12;
  const double length = static_cast<double>(wordCount(text));
  // A twelve-word transcript line scores 1 × 2.2 / 2.2 = 1. A four-word title scores 2 × 2.2 / (1
  // + 1.2 × 0.5) = 2.75.
  return fieldWeight(field) * (kK1 + 1) / (1 + kK1 * (1 - kB + kB * length / kTypicalWords));
}

std::vector<Candidate> bestCandidates(std::vector<Candidate> all, const TextSearchLimits& limits) {
  // The sort is stable, so candidates of equal relevance keep the order they came in.
  std::stable_sort(all.begin(), all.end(),
                   [](const Candidate& a, const Candidate& b) { return a.relevance > b.relevance; });
  std::map<std::string, size_t> per_matter;
  std::map<std::string, bool> seen;
  std::vector<Candidate> kept;
  for (Candidate& c : all) {
    if (kept.size() >= limits.limit) break;
    // operator[] starts a new matter at zero.
    if (per_matter[c.matter_id] >= limits.per_matter) continue;
    // The cap per matter is checked first, so a candidate it turns away does not mark its text as
    // seen.
    if (!seen.emplace(sameness(c), true).second) continue;
    ++per_matter[c.matter_id];
    kept.push_back(std::move(c));
  }
  return kept;
}

std::string markedSnippet(std::string_view raw, const std::vector<std::string>& folded_words, bool prefix_last) {
  const std::string text = text::sanitizeUtf8(raw);
  struct Word {
    size_t start, end;
    bool matched;
  };
  std::vector<Word> words;
  forEachWord(text, [&](size_t start, size_t end) {
    // Each word is folded as the index folds it, so it can be compared with the folded query
    // words.
    const std::string folded = foldForSearch(std::string_view(text).substr(start, end - start));
    bool matched = false;
    for (size_t i = 0; i < folded_words.size() && !matched; ++i) {
      const std::string& q = folded_words[i];
      const bool prefix = prefix_last && i + 1 == folded_words.size();
      // Only the last query word may match as a prefix, for a query still being typed.
      matched = folded == q || (prefix && folded.compare(0, q.size(), q) == 0);
    }
    words.push_back(Word{start, end, matched});
  });
  // Text without words is returned whole and unmarked.
  if (words.empty()) return text;
  const auto first = std::find_if(words.begin(), words.end(), [](const Word& w) { return w.matched; });
  size_t from = 0;
  if (words.size() > kSnippetWords) {
    const size_t at = first == words.end() ? 0 : static_cast<size_t>(first - words.begin());
    // With 30 words and the first match at word 10, `from` is min(7, 14) = 7. A match at word 28
    // gives min(25, 14) = 14, the last 16 words. No match starts at word 0.
    from = std::min(at > kWordsBeforeTheMatch ? at - kWordsBeforeTheMatch : 0, words.size() - kSnippetWords);
  }
  const size_t to = std::min(words.size(), from + kSnippetWords);  // one past the last word shown
  std::string out = from > 0 ? "…" : "";
  // When words were left out before, the snippet starts at the first shown word and drops the text
  // in front of it.
  size_t at = from > 0 ? words[from].start : 0;
  for (size_t i = from; i < to; ++i) {
    // The text between words is kept as written.
    out.append(text, at, words[i].start - at);
    if (words[i].matched) out.push_back(kMarkStart);
    out.append(text, words[i].start, words[i].end - words[i].start);
    if (words[i].matched) out.push_back(kMarkEnd);
    at = words[i].end;
  }
  // Trailing text is kept only when the last word is shown; otherwise "…" stands for the rest.
  if (to == words.size()) {
    out.append(text, at, std::string::npos);
  } else {
    out += "…";
  }
  return out;
}

}  // namespace calvero::search_internal
