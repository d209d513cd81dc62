/*
 * Turns parties into comparable keys and scans a new matter's parties against every other indexed
 * matter to produce conflict flags. Person names become lower-case tokens without honorifics or
 * suffixes, and company names become filler-free keys; phones and emails are reduced to digits and
 * canonical addresses. ConflictIndex builds keys for all existing parties into one KeyArena and
 * freezes it. matches() keys the new parties into a second arena, tries name, then phone, then
 * email through partyHit (insurers only against company clients), and makeFlag turns each Hit into
 * a scored, explained ConflictFlag. check() then sorts adverse flags first and keeps one flag per
 * new party name and matter.
 */
#include "core/rules/conflicts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <utf8proc.h>

#include "core/base/text.h"
#include "core/records/labels.h"

namespace calvero {
namespace conflicts {
namespace {

// Dropped from person names wherever they stand.
constexpr std::string_view kHonorifics[] = {"mr",  "mrs", "ms",  "miss",    "dr",  "prof", "sir",
                                            "madam", "mx", "rev", "hon", "officer", "sgt", "det"};
// Dropped together with honorifics, both when a party's words are built and in personTokens.
constexpr std::string_view kNameSuffixes[] = {"jr", "sr", "ii", "iii", "iv", "esq", "md", "phd"};

// Dropped from company names. "l.l.c" can never survive tokenising; it is
// kept so the list reads as the firm's own vocabulary.
constexpr std::string_view kCompanyFillers[] = {
    "inc",      "incorporated", "llc",   "l.l.c",   "llp",      "lp",          "ltd",
    "limited",  "corp",         "corporation", "co", "company", "pa",          "pllc",
    "plc",      "group",        "holdings",    "the", "of",     "and",         "services",
    "enterprises", "usa",       "us",    "na"};

// Both spellings name one mailbox service, so emailKey rewrites either to kGmailMainDomain and
// removes dots from the local part.
constexpr std::string_view kGmailDomains[] = {"gmail.com", "googlemail.com"};
constexpr std::string_view kGmailMainDomain = "gmail.com";

template <size_t N>
bool isOneOf(const std::string_view (&list)[N], std::string_view word) {
  // A linear search is used, since each list has at most a few dozen entries.
  return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

// Each row's index is the identity of a given name; two tokens mean the same given name only when
// they resolve to the same row.
const std::vector<GivenNameRow>& givenRows() {
  static const std::vector<GivenNameRow> rows = {
      {"robert", {"bob", "bobby", "rob", "robbie", "bert"}},
      {"william", {"bill", "billy", "will", "willie", "liam"}},
      {"richard", {"rick", "ricky", "dick", "rich", "richie"}},
      {"michael", {"mike", "mikey", "mick"}},
      {"james", {"jim", "jimmy", "jamie"}},
      {"john", {"jack", "johnny", "jon"}},
      {"joseph", {"joe", "joey"}},
      {"thomas", {"tom", "tommy"}},
      {"charles", {"charlie", "chuck", "chas"}},
      {"christopher", {"chris", "topher"}},
      {"daniel", {"dan", "danny"}},
      {"matthew", {"matt"}},
      {"anthony", {"tony"}},
      {"andrew", {"andy", "drew"}},
      {"edward", {"ed", "eddie", "ted", "ned"}},
      {"steven", {"steve"}},
      {"stephen", {"steve"}},
      {"kenneth", {"ken", "kenny"}},
      {"curtis", {"curt", "curtie"}},
      {"nicholas", {"nick", "nicky"}},
      {"alexander", {"alex", "xander"}},
      {"benjamin", {"ben", "benny"}},
      {"samuel", {"sam", "sammy"}},
      {"timothy", {"tim", "timmy"}},
      {"jonathan", {"jon", "johnny"}},
      {"gregory", {"greg"}},
      {"raymond", {"ray"}},
      {"lawrence", {"larry"}},
      {"gerald", {"jerry"}},
      {"jerome", {"jerry"}},
      {"patrick", {"pat", "paddy"}},
      {"elizabeth", {"liz", "beth", "betty", "lizzie", "eliza"}},
      {"katherine", {"kate", "kathy", "katie", "kat"}},
      {"catherine", {"cathy", "cat", "kate"}},
      {"margaret", {"maggie", "meg", "peggy"}},
      {"jennifer", {"jen", "jenny"}},
      {"patricia", {"pat", "patty", "trish"}},
      {"rebecca", {"becky", "becca"}},
      {"deborah", {"deb", "debbie"}},
      {"susan", {"sue", "susie"}},
      {"victoria", {"vicky", "tori"}},
      {"alexandra", {"alex", "sasha", "lexi"}},
      {"jessica", {"jess", "jessie"}},
      {"samantha", {"sam", "sammie"}},
      {"christina", {"chris", "tina"}},
      {"francisco", {"paco", "frank", "cisco"}},
      {"guillermo", {"memo", "willie"}},
      {"jose", {"pepe"}},
      {"manuel", {"manny"}},
      {"alejandro", {"alex", "ale"}},
      {"roberto", {"beto", "rob"}},
      {"ricardo", {"ricky", "rick"}},
      {"renata", {"rena", "nata"}},
      {"danielle", {"dani", "elle"}},
      {"antonio", {"tony", "toni"}},
      {"marcus", {"marc"}},
  };
  return rows;
}

// Token → row of the given name it stands for. Given names are entered
// before any nickname, and a nickname keeps the first row that lists it.
const std::unordered_map<std::string_view, int>& givenRowByToken() {
  // emplace never overwrites, so the first row to claim a token wins. A token listed under two
  // rows takes the earlier one: "steve" takes steven's row and "pat" takes patrick's. The
  // string_view keys point at literals held by the static rows, so they stay valid.
  static const std::unordered_map<std::string_view, int> map = [] {
    std::unordered_map<std::string_view, int> m;
    const auto& rows = givenRows();
    for (size_t i = 0; i < rows.size(); ++i) m.emplace(rows[i].given, static_cast<int>(i));
    for (size_t i = 0; i < rows.size(); ++i) {
      for (std::string_view nick : rows[i].nicknames) m.emplace(nick, static_cast<int>(i));
    }
    return m;
  }();
  return map;
}

int givenRowOf(std::string_view token) {
  const auto& map = givenRowByToken();
  auto it = map.find(token);
  // -1 marks a token that is in no row.
  return it == map.end() ? -1 : it->second;
}

std::string_view canonicalOf(int row, std::string_view token) {
  // Falls back to the token itself for -1, so unlisted first names compare as written.
  return row >= 0 ? givenRows()[static_cast<size_t>(row)].given : token;
}

// JavaScript's Math.round: to the nearest, halves upward.
double roundHalfUp(double x) {
  // For example, 2.5 gives 3 and -2.5 gives -2, unlike std::round, which gives -3.
  const double floor = std::floor(x);
  return x - floor >= 0.5 ? floor + 1 : floor;
}
// For example, 0.9466 becomes 94.66, rounds to 95 and returns 0.95.
double roundTo2(double x) { return roundHalfUp(x * 100) / 100; }
// The same rounding as a whole percentage: 0.9466 gives 95.
int percentOf(double x) { return static_cast<int>(roundHalfUp(100 * x)); }

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Compatibility decomposition (NFKD) of non-ASCII text.
void decompose(std::string_view s, std::string& out) {
  // Sanitising first hands utf8proc valid UTF-8; utf8proc_map allocates `mapped`, which is
  // released with std::free on both branches.
  const std::string valid = text::sanitizeUtf8(s);
  utf8proc_uint8_t* mapped = nullptr;
  const utf8proc_ssize_t n =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(valid.data()),
                   static_cast<utf8proc_ssize_t>(valid.size()), &mapped,
                   static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT));
  if (n < 0) {
    out = valid;  // cannot happen on sanitised text; keep the characters
  } else {
    out.assign(reinterpret_cast<const char*>(mapped), static_cast<size_t>(n));
  }
  std::free(mapped);
}

// Buffers reused across the names of one index build.
struct Scratch {
  // Buffers reused across names. `decomposed` and `token` belong to forEachToken, `abbreviations`
  // to readAbbreviations, and `key` and `key_words` to addCompanyWords. The view returned by
  // readAbbreviations stays valid while forEachToken runs because they write different buffers.
  std::string decomposed;
  std::string token;
  std::string abbreviations;
  std::string key;
  std::vector<TextRef> key_words;
};

// Letters that NFKD leaves whole, so that no accent can be dropped from
// them, read as the plain letters clerks and callers type instead: Łukasz
// Wójcik is written Lukasz Wojcik as often as not.
constexpr std::pair<char32_t, std::string_view> kPlainLetters[] = {
    {U'\u0142', "l"},  {U'\u0141', "L"},  {U'\u00F8', "o"},  {U'\u00D8', "O"},  // ł Ł ø Ø
    {U'\u0111', "d"},  {U'\u0110', "D"},  {U'\u00DF', "ss"}, {U'\u00E6', "ae"}, // đ Đ ß æ
    {U'\u00C6', "AE"}, {U'\u0153', "oe"}, {U'\u0152', "OE"}, {U'\u00FE', "th"}, // Æ œ Œ þ
    {U'\u00DE', "Th"}, {U'\u00F0', "d"},  {U'\u00D0', "D"},  {U'\u0131', "i"},  // Þ ð Ð ı
};

std::string_view plainLetters(char32_t cp) {
  // A linear scan of the table; an empty view means the code point has no plain spelling.
  for (const auto& [letter, plain] : kPlainLetters) {
    if (letter == cp) return plain;
  }
  return {};
}

// Calls emit(token) for each token of `name` in order. A name with only
// ASCII characters skips the decomposition, which would not change it.
template <typename Emit>
void forEachToken(std::string_view name, Scratch& scratch, Emit&& emit) {
  // Points at the caller's text or at scratch.decomposed, so it is valid only until the next call
  // with the same scratch.
  std::string_view source = name;
  if (!isAscii(name)) {
    decompose(name, scratch.decomposed);
    source = scratch.decomposed;
  }
  std::string& token = scratch.token;
  token.clear();
  // Emits only non-empty tokens, so runs of separators produce nothing.
  auto flush = [&] {
    if (!token.empty()) emit(std::string_view(token));
    token.clear();
  };
  // ASCII letters are lowered and kept with digits; other word characters are lowered through
  // utf8proc; & becomes a standalone "and"; anything else ends the token. "O'Brien-Smith & Co"
  // yields o, brien, smith, and, co.
  auto add = [&](char32_t cp) {
    if (cp >= 'A' && cp <= 'Z') cp += 'a' - 'A';
    if ((cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9')) {
      token.push_back(static_cast<char>(cp));
    } else if (cp == '&') {
      flush();
      // token is empty after the flush, so "and" is emitted alone and does not merge with its
      // neighbours.
      token = "and";
      flush();
    } else if (cp >= 0x80 && text::isWordCharacter(cp)) {
      text::appendUtf8(token, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
    } else {
      flush();
    }
  };
  for (size_t pos = 0; pos < source.size();) {
    char32_t cp = static_cast<unsigned char>(source[pos]);
    size_t len = 1;
    // Multi-byte sequences are decoded, and len is set to their byte count.
    if (cp >= 0x80) cp = text::decodeAt(source, pos, &len);
    pos += len;
    // U+0300 to U+036F are the combining marks that NFKD splits off, so "José" becomes "jose".
    if (cp >= 0x300 && cp <= 0x36F) continue;  // accents go, the letter stays
    if (const std::string_view plain = plainLetters(cp); !plain.empty()) {
      // Each plain letter goes through add, so case is lowered there: "Æ" yields "ae" and "ß"
      // yields "ss".
      for (const char c : plain) add(static_cast<unsigned char>(c));
    } else {
      add(cp);
    }
  }
  // Emits the last token, which no separator followed.
  flush();
}

bool isAsciiAlnum(std::string_view s, size_t pos) {
  // The end of the text counts as no letter or digit.
  if (pos >= s.size()) return false;
  const auto c = static_cast<unsigned char>(s[pos]);
  return text::isAsciiLetter(c) || text::isAsciiDigit(c);
}

// The length of the abbreviation `letters` (each letter optionally followed
// by a dot, the ones before the last optionally by one white-space character
// when `spaced`) starting a word at `pos`, or 0 when it is not there. The
// last letter, or its dot, must not be followed by a letter or digit; a dot
// followed by one is left out of the match.
size_t abbreviationAt(std::string_view s, size_t pos, std::string_view letters, bool spaced) {
  // The match must start a word. In "Bllc", for instance, the "llc" part is preceded by a word
  // character and is rejected.
  if (pos > 0 && text::isAsciiWordChar(static_cast<unsigned char>(s[pos - 1]))) return 0;
  size_t p = pos;
  for (size_t k = 0; k < letters.size(); ++k) {
    // OR-ing in 0x20 lowers ASCII letters, and `letters` is given in lower case. Non-ASCII bytes
    // stay at 0x80 or above and can never match.
    if (p >= s.size() || (static_cast<unsigned char>(s[p]) | 0x20) != letters[k]) return 0;
    ++p;
    // No dot or space is taken after the last letter inside the loop; the trailing dot is handled
    // below.
    if (k + 1 == letters.size()) break;
    if (p < s.size() && s[p] == '.') ++p;
    if (spaced && p < s.size()) {
      size_t len = 1;
      // In spaced mode one white-space character may follow each inner letter, after its optional
      // dot, so "L. L. C." matches.
      if (text::isJsSpace(text::decodeAt(s, p, &len))) p += len;
    }
  }
  // "Acme L.L.C." matches all six characters including the final dot. In "Inc.com" the dot is
  // followed by a letter, so only "Inc" matches and ".com" stays.
  if (p < s.size() && s[p] == '.' && !isAsciiAlnum(s, p + 1)) return p + 1 - pos;
  // Rejects a prefix of a longer word, such as "Inc" in "Incline".
  return isAsciiAlnum(s, p) ? 0 : p - pos;
}

// Copies byte by byte, replacing every match. Multi-byte sequences pass through intact because
// they never match.
void replaceAbbreviation(std::string_view s, std::string_view letters, bool spaced,
                         std::string_view replacement, std::string& out) {
  out.clear();
  for (size_t pos = 0; pos < s.size();) {
    const size_t len = abbreviationAt(s, pos, letters, spaced);
    if (len > 0) {
      // The replacement is padded with spaces so it splits off from neighbouring punctuation; the
      // tokenizer ignores the extra spaces.
      out += replacement;
      pos += len;
    } else {
      out.push_back(s[pos++]);
    }
  }
}

// The company name with "L.L.C.", "L. L. C.", "LLC", "Inc." and the like
// turned into the plain words llc and inc.
std::string_view readAbbreviations(std::string_view name, Scratch& scratch) {
  // Non-ASCII names are sanitised because abbreviationAt decodes code points with decodeAt.
  const std::string valid = isAscii(name) ? std::string(name) : text::sanitizeUtf8(name);
  std::string llc;
  // LLC runs first and allows spacing. Both replacements yield tokens that are company fillers, so
  // the words vanish instead of surviving as l, l, c or similar.
  replaceAbbreviation(valid, "llc", true, " llc ", llc);
  replaceAbbreviation(llc, "inc", false, " inc ", scratch.abbreviations);
  return scratch.abbreviations;
}

// Builds the person tokens of `name` into the arena.
void addPersonWords(std::string_view name, KeyArena& arena, Scratch& scratch, PartyKeys& keys) {
  // Words are appended contiguously, so first_word and word_count describe this party's slice of
  // the arena.
  keys.first_word = arena.wordCount();
  keys.given = -1;
  forEachToken(name, scratch, [&](std::string_view token) {
    if (isOneOf(kHonorifics, token) || isOneOf(kNameSuffixes, token)) return;
    // Only the first kept token sets `given`: "Dr. Bob Smith" gets robert's row, and a name with
    // no kept tokens keeps -1.
    if (arena.wordCount() == keys.first_word) keys.given = givenRowOf(token);
    arena.addWord(token);
  });
  keys.word_count = arena.wordCount() - keys.first_word;
}

// Builds the company key of `name` and its words into the arena.
void addCompanyWords(std::string_view name, KeyArena& arena, Scratch& scratch, PartyKeys& keys) {
  // The key is built in scratch with word offsets relative to it, added to the arena once, and its
  // words are registered as refs into that text, so word characters are stored only once. "The
  // Acme Group, Inc." gives the key "acme".
  std::string& key = scratch.key;
  std::vector<TextRef>& words = scratch.key_words;
  key.clear();
  words.clear();
  forEachToken(readAbbreviations(name, scratch), scratch, [&](std::string_view token) {
    if (isOneOf(kCompanyFillers, token)) return;
    if (!key.empty()) key.push_back(' ');
    // The offset is taken after the separating space and before the token is appended, so it
    // points at the token's first character.
    words.push_back(TextRef{static_cast<uint32_t>(key.size()), static_cast<uint32_t>(token.size())});
    key += token;
  });
  // Stored even when every token was a filler; matchCompanies then sees an empty key and matches
  // nothing.
  keys.company_key = arena.add(key);
  keys.first_word = arena.wordCount();
  for (TextRef word : words) {
    // Rebases each word from key-relative to arena-relative offsets.
    arena.addWordRef(TextRef{keys.company_key.offset + word.offset, word.size});
  }
  keys.word_count = static_cast<uint32_t>(words.size());
}

void addContactKeys(const Party& party, KeyArena& arena, PartyKeys& keys) {
  // has_phone is set for any non-empty phone, even one with no digits. partyHit also requires at
  // least ten key digits before matching.
  if (party.phone && !party.phone->empty()) {
    keys.phone_key = arena.add(phoneKey(*party.phone));
    keys.has_phone = true;
  }
  if (party.email && !party.email->empty()) {
    const std::string key = emailKey(*party.email);
    // An empty key, or one with nothing before the at sign, names no one.
    if (!key.empty() && key.front() != '@') {
      keys.email_key = arena.add(key);
      keys.has_email = true;
    }
  }
}

// The keys of a party. An insurer already recorded in another matter is
// never compared with anything, so it gets no keys; a new insurer is only
// compared by company name.
PartyKeys keysOf(const Party& party, bool new_side, KeyArena& arena, Scratch& scratch) {
  // has_phone and has_email start false and are set only by addContactKeys, which insurers never
  // reach.
  PartyKeys keys;
  keys.party = &party;
  keys.insurer = isInsurer(party.role);
  keys.company = party.kind == "company";
  keys.client_side = isClientSide(party.role);
  keys.client_company = party.role == "client" && keys.company;
  if (keys.insurer) {
    if (new_side) addCompanyWords(party.name, arena, scratch, keys);
    return keys;
  }
  if (keys.company) {
    addCompanyWords(party.name, arena, scratch, keys);
  } else {
    addPersonWords(party.name, arena, scratch, keys);
  }
  addContactKeys(party, arena, keys);
  return keys;
}

// ---- Comparisons on prepared keys -------------------------------------

// How alike two last names must be for the names to be weighed further.
constexpr double kSurnameSimilarity = 0.93;

// Each case has a fixed basis label in basisOf and a score in scoreOf.
enum class Case {
  kSameName,
  kFirstLast,
  kNickname,
  kSwapped,
  kFuzzy,
  kSameCompany,
  kSimilarCompany,
  kContains,
  kPhone,
  kEmail,
};

struct Hit {
  Case which;
  // Stored unrounded, so scoreOf rounds it to two places and whyText rounds it to a whole
  // percentage.
  double value = 0;  // the unrounded score of a fuzzy or similar match
};

using Words = std::span<const std::string_view>;

std::optional<Hit> matchPersons(Words a, int given_a, Words b, int given_b) {
  // Tests run in order, and the first that passes decides. "Bob Smith" against "Robert Smith"
  // differs in first token but shares the surname, and both first tokens resolve to robert, so it
  // is kNickname.
  if (a.empty() || b.empty()) return std::nullopt;
  // Identical token lists match even with one word each, for example "Madonna" against "Madonna".
  if (std::equal(a.begin(), a.end(), b.begin(), b.end())) return Hit{Case::kSameName};
  const bool both_long = a.size() >= 2 && b.size() >= 2;
  // Single-word names stop here unless identical; surnameMatches weighs them separately.
  if (!both_long) return std::nullopt;
  const bool same_last = a.back() == b.back();
  if (same_last && a.front() == b.front()) return Hit{Case::kFirstLast};
  const std::string_view given_name_a = canonicalOf(given_a, a.front());
  const std::string_view given_name_b = canonicalOf(given_b, b.front());
  if (same_last && given_name_a == given_name_b) return Hit{Case::kNickname};
  // Swapping is checked only for exact two-word names: "Lee Chan" against "Chan Lee".
  if (a.size() == 2 && b.size() == 2 && a[0] == b[1] && a[1] == b[0]) return Hit{Case::kSwapped};
  const double s = similarity(a.back(), b.back());
  if (s < kSurnameSimilarity) return std::nullopt;
  // The fuzzy step compares canonical given names, so "Bobby Smyth" against "Robert Smith" scores
  // the first names as 1 and weighs only the surname.
  const double f = similarity(given_name_a, given_name_b);
  if (f < 0.88) return std::nullopt;
  // The surname weighs 0.6. With s = 0.95 and f = 0.90, combined is 0.57 + 0.36 = 0.93, which
  // passes and scores 0.93.
  const double combined = 0.6 * s + 0.4 * f;
  if (combined < 0.92) return std::nullopt;
  return Hit{Case::kFuzzy, combined};
}

// Every word of `small` is a word of `large`.
bool wordsWithin(Words small, Words large) {
  // True when `small` is empty; repeated words need only appear once in `large`.
  return std::all_of(small.begin(), small.end(), [&](std::string_view word) {
    return std::find(large.begin(), large.end(), word) != large.end();
  });
}

std::optional<Hit> matchCompanies(std::string_view key_a, Words a, std::string_view key_b, Words b) {
  // Empty keys arise when every token was a filler, such as "The Company".
  if (key_a.empty() || key_b.empty()) return std::nullopt;
  if (key_a == key_b) return Hit{Case::kSameCompany};
  const double sim = similarity(key_a, key_b);
  if (sim >= 0.94) return Hit{Case::kSimilarCompany, sim};
  // The shorter key must have at least 5 code points. "acme" within "acme tools" is not flagged,
  // but "acme tools" within "acme tools west" is, scoring 0.85.
  if ((wordsWithin(a, b) || wordsWithin(b, a)) &&
      std::min(text::codePointCount(key_a), text::codePointCount(key_b)) >= 5) {
    return Hit{Case::kContains};
  }
  return std::nullopt;
}

std::string_view basisOf(Case which) {
  switch (which) {
    case Case::kSameName:
    case Case::kFirstLast:
    case Case::kSwapped:
      return "name";
    case Case::kNickname:
      return "nickname";
    case Case::kFuzzy:
      return "fuzzy";
    case Case::kSameCompany:
    case Case::kSimilarCompany:
    case Case::kContains:
      return "company";
    case Case::kPhone:
      return "phone";
    case Case::kEmail:
      return "email";
  }
  // Reached only for a value outside the enum's cases.
  return "name";
}

double scoreOf(const Hit& hit) {
  // Exact and near-exact cases get fixed scores; fuzzy and similar cases report their own value
  // rounded to two places.
  switch (hit.which) {
    case Case::kSameName:
    case Case::kSameCompany:
      return 1;
    case Case::kFirstLast:
    case Case::kEmail:
      return 0.97;
    case Case::kNickname:
      return 0.92;
    case Case::kSwapped:
      return 0.9;
    case Case::kFuzzy:
    case Case::kSimilarCompany:
      return roundTo2(hit.value);
    case Case::kContains:
      return 0.85;
    case Case::kPhone:
      return 0.95;
  }
  return 0;
}

// "bob" → "Bob".
std::string capitalised(std::string_view token) {
  std::string out(token);
  // Only an ASCII first letter is raised; other first characters are left as written.
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

struct WhyParts {
  // Views into the parties' names or the arenas; they must outlive whyText's call.
  std::string_view new_name;
  std::string_view matched_name;
  std::string_view new_first;      // first person token (nickname matches)
  std::string_view matched_first;
  std::string_view matched_contact;  // the existing party's phone or email as written
};

std::string quotedPair(const WhyParts& p, std::string_view sep) {
  // Gives, for example, ("Acme LLC" = "ACME, Inc."), with `sep` between the two quoted names.
  return "(\"" + std::string(p.new_name) + "\"" + std::string(sep) + "\"" +
         std::string(p.matched_name) + "\")";
}

std::string whyText(const Hit& hit, const WhyParts& p) {
  // The fuzzy and similar texts round hit.value to a percentage: 0.9466 gives "Spelling is 95%
  // similar".
  switch (hit.which) {
    case Case::kSameName:
      return "Same name after normalizing " + quotedPair(p, " = ");
    case Case::kFirstLast:
      return "Same first and last name " + quotedPair(p, " / ");
    case Case::kNickname:
      return "\"" + capitalised(p.new_first) + "\" and \"" + capitalised(p.matched_first) +
             "\" are the same given name; same surname";
    case Case::kSwapped:
      return "Same name with first and last swapped";
    case Case::kFuzzy:
      return "Spelling is " + std::to_string(percentOf(hit.value)) + "% similar " +
             quotedPair(p, " / ") + " \u2014 check it is not the same person";
    case Case::kSameCompany:
      return "Same company after normalizing " + quotedPair(p, " = ");
    case Case::kSimilarCompany:
      return "Company names are " + std::to_string(percentOf(hit.value)) + "% similar " +
             quotedPair(p, " / ");
    case Case::kContains:
      return "One company name contains the other " + quotedPair(p, " / ");
    case Case::kPhone:
      return "Same phone number " + std::string(p.matched_contact) + " (listed for " +
             std::string(p.matched_name) + ")";
    case Case::kEmail:
      return "Same email address " + std::string(p.matched_contact) + " (listed for " +
             std::string(p.matched_name) + ")";
  }
  return {};
}

std::string explanation(const Party& n, const Party& e, const Matter& m, bool adverse) {
  // `adverse` means the two roles sit on different sides. When the existing party is the firm's
  // side, it is named first; otherwise the new party is the firm's side here.
  if (adverse && isClientSide(e.role)) {
    return e.name + " is the firm's " + e.role + " in " + m.no + "; here they are the " + n.role + ".";
  }
  if (adverse) {
    return n.name + " is the firm's " + n.role + " here; in " + m.no + " they are the " + e.role + ".";
  }
  return e.name + " appears as " + e.role + " in " + m.no + ".";
}

// The scan's view of one pair of parties: the arenas hold their words.
struct Side {
  // Holds references only, so a Side must not outlive the keys or the arena it views.
  const PartyKeys& keys;
  const KeyArena& arena;
  Words words() const { return arena.words(keys.first_word, keys.word_count); }
  std::string_view text(TextRef ref) const { return arena.text(ref); }
};

ConflictFlag makeFlag(const Side& n, const Side& e, const Matter& m, const Hit& hit) {
  const Party& np = *n.keys.party;
  const Party& ep = *e.keys.party;
  WhyParts parts{np.name, ep.name, {}, {}, {}};
  if (hit.which == Case::kNickname) {
    // Nickname text quotes the first tokens as normalised, not the names as written.
    parts.new_first = n.words().front();
    parts.matched_first = e.words().front();
  }
  // Dereferencing is sound here because a phone or email hit needs has_phone or has_email, which
  // addContactKeys sets only for a present value.
  if (hit.which == Case::kPhone) parts.matched_contact = *ep.phone;
  if (hit.which == Case::kEmail) parts.matched_contact = *ep.email;

  ConflictFlag flag;
  // A flag is adverse when exactly one of the two parties is on the client side.
  flag.adverse = n.keys.client_side != e.keys.client_side;
  flag.id = conflictFlagId(m.id, np.name, ep.name);
  flag.newParty = np.name;
  flag.newRole = np.role;
  flag.matchedName = ep.name;
  flag.matchedRole = ep.role;
  flag.matterId = m.id;
  flag.matterNo = m.no;
  flag.matterTitle = m.title;
  // The match reason and the role explanation are joined into one sentence pair.
  flag.reason = whyText(hit, parts) + ". " + explanation(np, ep, m, flag.adverse);
  flag.basis = std::string(basisOf(hit.which));
  flag.score = scoreOf(hit);
  return flag;
}

std::optional<Hit> companyHit(const Side& n, const Side& e) {
  // Compares the two normalised company keys and their word lists.
  return matchCompanies(n.text(n.keys.company_key), n.words(), e.text(e.keys.company_key), e.words());
}

// Steps 1 to 3 of comparing a new party (not an insurer) with an existing
// one: by name, else by phone, else by email.
std::optional<Hit> partyHit(const Side& n, const Side& e) {
  // A person and a company never match by name, but they can still match by phone or email below.
  std::optional<Hit> hit;
  if (n.keys.company || e.keys.company) {
    if (n.keys.company && e.keys.company) hit = companyHit(n, e);
  } else {
    hit = matchPersons(n.words(), n.keys.given, e.words(), e.keys.given);
  }
  if (hit) return hit;
  // Only the new key's length is checked, since equal texts have equal lengths; keys under ten
  // digits never match.
  if (n.keys.has_phone && e.keys.has_phone && n.keys.phone_key.size >= 10 &&
      n.text(n.keys.phone_key) == e.text(e.keys.phone_key)) {
    return Hit{Case::kPhone};
  }
  if (n.keys.has_email && e.keys.has_email &&
      n.text(n.keys.email_key) == e.text(e.keys.email_key)) {
    return Hit{Case::kEmail};
  }
  return std::nullopt;
}

// Adverse flags first, then by falling score, keeping the scan's order
// among equals; then the first flag of each new party name and matter.
std::vector<ConflictFlag> orderAndDeduplicate(std::vector<ConflictFlag> flags) {
  // stable_sort keeps the scan's order among flags with equal adverse and score. The comparator
  // returns true for adverse before non-adverse.
  std::stable_sort(flags.begin(), flags.end(), [](const ConflictFlag& a, const ConflictFlag& b) {
    if (a.adverse != b.adverse) return a.adverse;
    return a.score > b.score;
  });
  std::unordered_set<std::string> seen;
  std::vector<ConflictFlag> kept;
  for (auto& flag : flags) {
    std::string pair = flag.newParty;
    // The NUL separator keeps "ab" plus "c" distinct from "a" plus "bc". Only the highest-ranked
    // flag per new party name and matter survives.
    pair.push_back('\0');
    pair += flag.matterId;
    if (seen.insert(std::move(pair)).second) kept.push_back(std::move(flag));
  }
  return kept;
}

// Which characters of the two texts the similarity has matched: bits on the
// stack for the short tokens and keys the scan compares, bytes beyond.
struct BitMarks {
  // Usable only when both texts have at most 64 characters; jaroWinkler checks this before
  // choosing these marks.
  uint64_t a = 0, b = 0;
  bool inA(size_t i) const { return (a >> i) & 1; }
  bool inB(size_t j) const { return (b >> j) & 1; }
  void mark(size_t i, size_t j) {
    a |= uint64_t{1} << i;
    b |= uint64_t{1} << j;
  }
};

struct ByteMarks {
  // Sized to the two text lengths; used for texts longer than 64 characters.
  ByteMarks(size_t la, size_t lb) : a(la, 0), b(lb, 0) {}
  std::vector<char> a, b;
  bool inA(size_t i) const { return a[i] != 0; }
  bool inB(size_t j) const { return b[j] != 0; }
  void mark(size_t i, size_t j) { a[i] = b[j] = 1; }
};

// Jaro–Winkler of two non-empty, different texts.
template <typename Text, typename Marks>
double jaroWinkler(Text a, Text b, Marks& marks) {
  // Each character of `a` claims the first unclaimed equal character of `b` within the window;
  // half the matched pairs that differ in order are transpositions. Jaro averages three ratios,
  // and Winkler adds 0.1 per shared prefix character, up to 4. "martha" against "marhta" gives m =
  // 6 and t = 1, so Jaro is 0.944, and a prefix of 3 lifts it to 0.961.
  const size_t longer = std::max(a.size(), b.size());
  // The window is half the longer length less one, so lengths up to 3 use a window of 0.
  const size_t window = longer / 2 >= 1 ? longer / 2 - 1 : 0;
  size_t matches = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const size_t lo = i > window ? i - window : 0;
    const size_t hi = std::min(i + window + 1, b.size());
    for (size_t j = lo; j < hi; ++j) {
      if (b[j] == a[i] && !marks.inB(j)) {
        marks.mark(i, j);
        ++matches;
        break;
      }
    }
  }
  // Also keeps (m - t) / m from dividing by zero.
  if (matches == 0) return 0;

  size_t differing = 0;
  // Walks the matched positions of both texts in order. Both have `matches` marks, so j never runs
  // past b's marks.
  for (size_t i = 0, j = 0; i < a.size(); ++i) {
    if (!marks.inA(i)) continue;
    while (!marks.inB(j)) ++j;
    if (a[i] != b[j]) ++differing;
    ++j;
  }
  const double m = static_cast<double>(matches);
  const double transpositions = static_cast<double>(differing) / 2;
  const double jaro = (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) +
                       (m - transpositions) / m) /
                      3;
  size_t prefix = 0;
  while (prefix < 4 && prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  return jaro + static_cast<double>(prefix) * 0.1 * (1 - jaro);
}

// Jaro–Winkler of two non-empty, different texts of characters.
template <typename Text>
double jaroWinkler(Text a, Text b) {
  // 64 is the bit width of BitMarks' words.
  if (a.size() <= 64 && b.size() <= 64) {
    BitMarks marks;
    return jaroWinkler(a, b, marks);
  }
  ByteMarks marks(a.size(), b.size());
  return jaroWinkler(a, b, marks);
}

std::u32string codePoints(std::string_view s) {
  // Reserving the byte length is enough, since each code point takes at least one byte.
  std::u32string out;
  out.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) {
    size_t len = 0;
    out.push_back(text::decodeAt(s, pos, &len));
    pos += len;
  }
  return out;
}

}  // namespace

// ---- KeyArena ---------------------------------------------------------

KeyArena::KeyArena(const KeyArena& other) : chars_(other.chars_), word_refs_(other.word_refs_) {
  // word_views_ point into the other arena's chars_, so they are rebuilt against this copy and not
  // copied. A frozen arena stays frozen.
  if (!other.word_views_.empty()) freeze();
}

KeyArena::KeyArena(KeyArena&& other) noexcept
    : chars_(std::move(other.chars_)), word_refs_(std::move(other.word_refs_)) {
  // The views are rebuilt against this object's chars_ instead of moved, and the source's are
  // cleared because its characters are gone.
  if (!other.word_views_.empty()) freeze();
  other.word_views_.clear();
}

KeyArena& KeyArena::operator=(const KeyArena& other) {
  // Copies into a temporary and move-assigns, reusing the view rebuilding there.
  if (this != &other) *this = KeyArena(other);
  return *this;
}

KeyArena& KeyArena::operator=(KeyArena&& other) noexcept {
  if (this != &other) {
    // Read before the views are cleared below, so the frozen state carries over.
    const bool frozen = !other.word_views_.empty();
    chars_ = std::move(other.chars_);
    word_refs_ = std::move(other.word_refs_);
    word_views_.clear();
    other.word_views_.clear();
    if (frozen) freeze();
  }
  return *this;
}

void KeyArena::reserve(size_t chars, size_t words) {
  chars_.reserve(chars);
  word_refs_.reserve(words);
}

TextRef KeyArena::add(std::string_view piece) {
  // Offsets and sizes are 32-bit, and each piece is appended after all earlier text.
  TextRef ref{static_cast<uint32_t>(chars_.size()), static_cast<uint32_t>(piece.size())};
  chars_.append(piece);
  return ref;
}

uint32_t KeyArena::addWord(std::string_view word) { return addWordRef(add(word)); }

// Returns the word's index, which PartyKeys::first_word ranges over.
uint32_t KeyArena::addWordRef(TextRef ref) {
  word_refs_.push_back(ref);
  return static_cast<uint32_t>(word_refs_.size() - 1);
}

// Views are taken from chars_ as it stands. Every caller freezes after the last add and before
// reading words, since later growth of chars_ would move the characters.
void KeyArena::freeze() {
  word_views_.clear();
  word_views_.reserve(word_refs_.size());
  for (TextRef ref : word_refs_) word_views_.push_back(text(ref));
}

// ---- Public helpers -----------------------------------------------------

std::span<const GivenNameRow> givenNameTable() { return givenRows(); }

// The raw tokenizer: honorifics, suffixes and fillers are all kept.
std::vector<std::string> nameTokens(std::string_view name) {
  Scratch scratch;
  std::vector<std::string> tokens;
  forEachToken(name, scratch, [&](std::string_view token) { tokens.emplace_back(token); });
  return tokens;
}

std::vector<std::string> personTokens(std::string_view name) {
  std::vector<std::string> tokens = nameTokens(name);
  std::erase_if(tokens, [](const std::string& t) {
    return isOneOf(kHonorifics, t) || isOneOf(kNameSuffixes, t);
  });
  return tokens;
}

// Builds the key in a throwaway arena.
std::string companyKey(std::string_view name) {
  KeyArena arena;
  Scratch scratch;
  PartyKeys keys;
  addCompanyWords(name, arena, scratch, keys);
  return std::string(arena.text(keys.company_key));
}

std::string_view canonicalGivenName(std::string_view token) {
  return canonicalOf(givenRowOf(token), token);
}

// "+1 (555) 123-4567" keeps 15551234567; eleven digits with a leading 1 drop it, giving
// 5551234567.
std::string phoneKey(std::string_view phone) {
  std::string digits;
  for (char c : phone) {
    if (text::isAsciiDigit(static_cast<unsigned char>(c))) digits.push_back(c);
  }
  if (digits.size() == 11 && digits[0] == '1') digits.erase(0, 1);
  return digits;
}

std::string emailKey(std::string_view email) {
  const std::string address = text::lowerCase(text::trim(email));
  const size_t at = address.find('@');
  if (at == std::string::npos) return address;
  std::string_view domain = std::string_view(address).substr(at + 1);
  domain = domain.substr(0, domain.find('@'));  // a third part is ignored
  // An address ending in "@" has no domain either.
  if (domain.empty()) return address;
  std::string local = address.substr(0, at);
  // The plus tag is dropped for every domain; the dots only for the mail service above.
  local = local.substr(0, local.find('+'));
  if (std::find(std::begin(kGmailDomains), std::end(kGmailDomains), domain) != std::end(kGmailDomains)) {
    std::erase(local, '.');
    domain = kGmailMainDomain;
  }
  return local + "@" + std::string(domain);
}

double similarity(std::string_view a, std::string_view b) {
  // Two empty texts count as equal and score 1; exactly one empty scores 0.
  if (a == b) return 1;
  if (a.empty() || b.empty()) return 0;
  if (isAscii(a) && isAscii(b)) return jaroWinkler(a, b);
  // Tokens of other scripts are compared character by character, not byte
  // by byte.
  const std::u32string ca = codePoints(a), cb = codePoints(b);
  return jaroWinkler(std::u32string_view(ca), std::u32string_view(cb));
}

// Both names share one arena, which is frozen before the words are read. wa.front() is read only
// after a hit, and matchPersons never hits on an empty list.
std::optional<NameMatch> comparePersons(std::string_view new_name, std::string_view matched_name) {
  KeyArena arena;
  Scratch scratch;
  PartyKeys a, b;
  addPersonWords(new_name, arena, scratch, a);
  addPersonWords(matched_name, arena, scratch, b);
  arena.freeze();
  const Words wa = arena.words(a.first_word, a.word_count);
  const Words wb = arena.words(b.first_word, b.word_count);
  const std::optional<Hit> hit = matchPersons(wa, a.given, wb, b.given);
  if (!hit) return std::nullopt;
  WhyParts parts{new_name, matched_name, wa.front(), wb.front(), {}};
  return NameMatch{std::string(basisOf(hit->which)), scoreOf(*hit), whyText(*hit, parts)};
}

std::optional<NameMatch> compareCompanies(std::string_view new_name, std::string_view matched_name) {
  KeyArena arena;
  Scratch scratch;
  PartyKeys a, b;
  addCompanyWords(new_name, arena, scratch, a);
  addCompanyWords(matched_name, arena, scratch, b);
  arena.freeze();
  const std::optional<Hit> hit =
      matchCompanies(arena.text(a.company_key), arena.words(a.first_word, a.word_count),
                     arena.text(b.company_key), arena.words(b.first_word, b.word_count));
  if (!hit) return std::nullopt;
  WhyParts parts{new_name, matched_name, {}, {}, {}};
  return NameMatch{std::string(basisOf(hit->which)), scoreOf(*hit), whyText(*hit, parts)};
}

// Lower-cases "matter:new:matched" and turns each run of white space into one '-': "M-1", "Bob
// Smith" and "Robert Smith" give m-1:bob-smith:robert-smith.
std::string conflictFlagId(std::string_view matter_id, std::string_view new_party,
                           std::string_view matched_name) {
  std::string raw;
  raw.reserve(matter_id.size() + new_party.size() + matched_name.size() + 2);
  raw.append(matter_id).append(":").append(new_party).append(":").append(matched_name);
  const std::string lower = text::lowerCase(raw);
  std::string id;
  id.reserve(lower.size());
  bool in_space = false;
  for (size_t pos = 0; pos < lower.size();) {
    size_t len = 1;
    const char32_t cp = static_cast<unsigned char>(lower[pos]) < 0x80
                            ? static_cast<char32_t>(lower[pos])
                            : text::decodeAt(lower, pos, &len);
    if (text::isJsSpace(cp)) {
      if (!in_space) id.push_back('-');
      in_space = true;
    } else {
      id.append(lower, pos, len);
      in_space = false;
    }
    pos += len;
  }
  return id;
}

}  // namespace conflicts

// ---- The index and the scan ---------------------------------------------

ConflictIndex::ConflictIndex(std::span<const Matter> matters) {
  // A first pass totals parties and text sizes so the vectors and the arena are reserved once.
  conflicts::Scratch scratch;
  // Sized up front: at a hundred thousand matters, growing these by doubling
  // costs more than filling them.
  size_t party_count = 0;
  size_t char_estimate = 0;
  for (const Matter& matter : matters) {
    party_count += matter.parties.size();
    for (const Party& party : matter.parties) {
      char_estimate += party.name.size() + (party.phone ? party.phone->size() : 0) +
                       (party.email ? party.email->size() : 0);
    }
  }
  matters_.reserve(matters.size());
  parties_.reserve(party_count);
  // Allows about three word refs per party as a guess; more only costs growth.
  arena_.reserve(char_estimate, party_count * 3);
  for (const Matter& matter : matters) {
    // Records this matter's slice of parties_, which starts at the current size.
    IndexedMatter indexed{&matter, static_cast<uint32_t>(parties_.size()),
                          static_cast<uint32_t>(matter.parties.size())};
    for (const Party& party : matter.parties) {
      // With new_side false, existing insurers get no keys, and the scan skips them.
      parties_.push_back(conflicts::keysOf(party, /*new_side=*/false, arena_, scratch));
    }
    matters_.push_back(indexed);
  }
  // Frozen only after every party has been added.
  arena_.freeze();
}

// Returns the ranked, deduplicated flags.
std::vector<ConflictFlag> ConflictIndex::check(std::string_view new_matter_id,
                                               std::span<const Party> parties) const {
  return conflicts::orderAndDeduplicate(matches(new_matter_id, parties));
}

std::vector<ConflictFlag> ConflictIndex::matches(std::string_view new_matter_id,
                                                 std::span<const Party> parties) const {
  using conflicts::Side;
  // New keys live in their own arena; words are compared across arenas by content.
  conflicts::KeyArena new_arena;
  conflicts::Scratch scratch;
  std::vector<conflicts::PartyKeys> news;
  news.reserve(parties.size());
  for (const Party& party : parties) {
    news.push_back(conflicts::keysOf(party, /*new_side=*/true, new_arena, scratch));
  }
  new_arena.freeze();

  std::vector<ConflictFlag> found;
  for (const IndexedMatter& indexed : matters_) {
    const Matter& matter = *indexed.matter;
    if (matter.id == new_matter_id) continue;  // a matter never flags itself
    const auto existing =
        std::span<const conflicts::PartyKeys>(parties_).subspan(indexed.first_party, indexed.party_count);
    for (const conflicts::PartyKeys& new_keys : news) {
      const Side n{new_keys, new_arena};
      // A new insurer is compared only by company name, so phone and email never flag it.
      if (new_keys.insurer) {
        // A new insurer is only compared with the other matter's company clients.
        for (const conflicts::PartyKeys& old_keys : existing) {
          if (!old_keys.client_company) continue;
          const Side e{old_keys, arena_};
          if (auto hit = conflicts::companyHit(n, e)) {
            found.push_back(conflicts::makeFlag(n, e, matter, *hit));
          }
        }
        continue;
      }
      for (const conflicts::PartyKeys& old_keys : existing) {
        // Existing insurers have no keys, so they are skipped for every other new party.
        if (old_keys.insurer) continue;
        const Side e{old_keys, arena_};
        if (auto hit = conflicts::partyHit(n, e)) {
          found.push_back(conflicts::makeFlag(n, e, matter, *hit));
        }
      }
    }
  }
  return found;
}

// Compares a one-word person name against the last word of every multi-word person in all indexed
// matters, including the current one. Each near miss becomes a fuzzy flag scored by the surname
// similarity alone.
std::vector<ConflictFlag> ConflictIndex::surnameMatches(const Party& one_word) const {
  conflicts::KeyArena new_arena;
  conflicts::Scratch scratch;
  const conflicts::PartyKeys new_keys = conflicts::keysOf(one_word, /*new_side=*/true, new_arena, scratch);
  new_arena.freeze();
  const conflicts::Side n{new_keys, new_arena};
  std::vector<ConflictFlag> found;
  // Companies and names with other than one token give no flags.
  if (new_keys.company || n.words().size() != 1) return found;
  const std::string_view surname = n.words().front();
  for (const IndexedMatter& indexed : matters_) {
    const auto existing =
        std::span<const conflicts::PartyKeys>(parties_).subspan(indexed.first_party, indexed.party_count);
    for (const conflicts::PartyKeys& old_keys : existing) {
      if (old_keys.company || old_keys.insurer) continue;
      const conflicts::Side e{old_keys, arena_};
      const auto words = e.words();
      // Identical surnames are skipped, so only near spellings such as "smith" and "smyth" are
      // flagged.
      if (words.size() < 2 || words.back() == surname) continue;
      const double s = conflicts::similarity(surname, words.back());
      if (s >= conflicts::kSurnameSimilarity) {
        found.push_back(conflicts::makeFlag(n, e, *indexed.matter, conflicts::Hit{conflicts::Case::kFuzzy, s}));
      }
    }
  }
  return found;
}

// Builds an index over all matters for this one check.
std::vector<ConflictFlag> checkConflicts(std::string_view new_matter_id,
                                         std::span<const Party> parties,
                                         std::span<const Matter> matters) {
  return ConflictIndex(matters).check(new_matter_id, parties);
}

}  // namespace calvero
