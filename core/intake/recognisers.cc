#include "core/intake/recognisers.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <optional>
#include <stdexcept>

#include "core/base/text.h"
#include "core/intake/cues.h"

namespace calvero {
namespace {

constexpr std::array<std::string_view, 99> kNameStopWords = {
    "I",         "I'm",      "It's",     "It",         "This",      "That",      "My",
    "The",       "Yes",      "Yeah",     "No",         "Um",        "Uh",        "Well",
    "So",        "And",      "But",      "Hi",         "Hello",     "Okay",      "OK",
    "Sure",      "Thank",    "Thanks",   "Monday",     "Tuesday",   "Wednesday", "Thursday",
    "Friday",    "Saturday", "Sunday",   "January",    "February",  "March",     "April",
    "May",       "June",     "July",     "August",     "September", "October",   "November",
    "December",  "He",       "She",      "They",       "We",        "His",       "Her",
    "Their",     "Our",      "Mr",       "Mrs",        "Ms",        "Dr",        "Miami",
    "Florida",   "Highway",  "Patrol",   "Interstate", "Street",    "Avenue",    "Road",
    "Boulevard", "Exit",     "Last",     "Just",       "There",     "Then",      "When",
    "Where",     "What",     "Who",      "Oh",         "One",       "Two",       "A",
    "An",        "In",       "On",       "At",         "He's",      "She's",     "They're",
    "Not",       "Maybe",    "Probably", "Honestly",   "Actually",  "Right",     "Correct",
    "God",       "Please",   "Sorry",    "ER",         "Insurance", "Mutual",    "LLC",
    "Inc",
};

// Callers' text uses JavaScript's idea of white space, which is wider than
// RE2's \s (no-break space, the Unicode spaces, the byte-order mark).
constexpr std::string_view kJsSpaceMembers =
    "\\t\\n\\x0B\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}"
    "\\x{205F}\\x{3000}\\x{FEFF}";

// A pattern written with JavaScript's \s, with each \s made RE2's equivalent.
std::string withJsSpaces(std::string_view pattern) {
  std::string out;
  bool in_class = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      const char next = pattern[++i];
      if (next == 's') {
        if (!in_class) out += '[';
        out += kJsSpaceMembers;
        if (!in_class) out += ']';
      } else {
        out += c;
        out += next;
      }
      continue;
    }
    if (c == '[') in_class = true;
    if (c == ']') in_class = false;
    out += c;
  }
  return out;
}

// Compiled once, kept for the life of the process (patterns are constant).
const RE2& compile(const std::string& pattern) {
  RE2::Options options;
  options.set_log_errors(false);
  const RE2* re = new RE2(pattern, options);
  if (!re->ok()) throw std::logic_error("recogniser pattern does not compile: " + re->error());
  return *re;
}

size_t offsetIn(std::string_view text, re2::StringPiece piece) {
  return static_cast<size_t>(piece.data() - text.data());
}

// Converts increasing byte offsets of one text into code-point indexes in a
// single pass, so that many hits in a long text stay linear.
class CodePointCursor {
 public:
  explicit CodePointCursor(std::string_view text) : text_(text) {}

  size_t indexOf(size_t offset) {
    assert(offset >= byte_ && offset <= text_.size());
    for (; byte_ < offset; ++byte_) {
      if ((static_cast<unsigned char>(text_[byte_]) & 0xC0) != 0x80) ++index_;
    }
    return index_;
  }

 private:
  std::string_view text_;
  size_t byte_ = 0;
  size_t index_ = 0;
};

// Calls `on_match` with the groups of every match, left to right; the scan
// resumes at the end of the match.
template <typename OnMatch>
void forEachMatch(const RE2& re, std::string_view text, OnMatch&& on_match) {
  const int groups = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> found(static_cast<size_t>(groups));
  size_t pos = 0;
  while (pos <= text.size() &&
         re.Match(text, pos, text.size(), RE2::UNANCHORED, found.data(), groups)) {
    on_match(found);
    size_t next = offsetIn(text, found[0]) + found[0].size();
    if (found[0].empty()) {
      // An empty match: step over one whole character.
      next = offsetIn(text, found[0]) + 1;
      while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    }
    pos = next;
  }
}

// Names are framed by word boundaries in any script: a word character is a
// letter or digit of any script or "_", and a name may begin only at the
// start of the text or after a character that is not one. RE2 has no
// look-around and its \b is ASCII, so each name pattern consumes that
// character (kNameStart) before its first group, and whatever must follow
// the name after its last one. `on_name` gets the groups and returns the
// byte offset where the name ends; the scan resumes one character before it,
// so that a name's last character (a hyphen, say) can be the character
// before the next one.
constexpr std::string_view kNameStart = "(?:^|[^\\p{L}\\p{N}_])";
constexpr std::string_view kWordChar = "[\\p{L}\\p{N}_]";
constexpr std::string_view kNameEnd = "(?:[^\\p{L}\\p{N}_]|$)";

template <typename OnName>
void forEachName(const RE2& re, std::string_view text, OnName&& on_name) {
  const int groups = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> found(static_cast<size_t>(groups));
  size_t pos = 0;
  while (pos <= text.size() &&
         re.Match(text, pos, text.size(), RE2::UNANCHORED, found.data(), groups)) {
    const size_t end = on_name(found);
    size_t last = end;
    do {
      --last;
    } while (last > 0 && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80);
    // A name is at least two characters long and begins after `pos`, so its
    // last character always lies beyond `pos`; the fallback only guards the
    // loop.
    pos = last > pos ? last : end;
  }
}

size_t endIn(std::string_view text, re2::StringPiece piece) { return offsetIn(text, piece) + piece.size(); }

struct Word {
  std::string_view text;
  size_t offset = 0;  // in bytes, within the split text
};

// The words of a text split at runs of white space (no empty words).
std::vector<Word> splitWords(std::string_view s) {
  std::vector<Word> words;
  size_t pos = 0, start = std::string_view::npos;
  while (pos < s.size()) {
    size_t len = 1;
    const char32_t cp = text::decodeAt(s, pos, &len);
    if (text::isJsSpace(cp)) {
      if (start != std::string_view::npos) words.push_back({s.substr(start, pos - start), start});
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = pos;
    }
    pos += len;
  }
  if (start != std::string_view::npos) words.push_back({s.substr(start), start});
  return words;
}

std::string joinWords(const std::vector<Word>& words, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    if (i > from) out += ' ';
    out += words[i].text;
  }
  return out;
}

// Person names compare their words without "." and "," (Mr. is Mr).
bool isStopWordIgnoringPunctuation(std::string_view word) {
  std::string bare;
  for (char c : word) {
    if (c != '.' && c != ',') bare += c;
  }
  return isNameStopWord(bare);
}

void addUnique(std::vector<std::string>& list, std::string value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

std::string phoneForm(std::string_view ten_digits) {
  assert(ten_digits.size() == 10);
  std::string out = "(";
  out += ten_digits.substr(0, 3);
  out += ") ";
  out += ten_digits.substr(3, 3);
  out += '-';
  out += ten_digits.substr(6, 4);
  return out;
}

bool isPhoneSeparator(char32_t cp) {
  return text::isJsSpace(cp) || cp == ',' || cp == '.' || cp == '-';
}

// The text with every run of white space, ",", "." and "-" that stands
// between two digits removed.
std::string joinDigitGroups(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    size_t len = 1;
    if (!isPhoneSeparator(text::decodeAt(s, pos, &len))) {
      out.append(s.substr(pos, len));
      pos += len;
      continue;
    }
    size_t end = pos;
    while (end < s.size() && isPhoneSeparator(text::decodeAt(s, end, &len))) end += len;
    const bool between_digits =
        !out.empty() && text::isAsciiDigit(static_cast<unsigned char>(out.back())) &&
        end < s.size() && text::isAsciiDigit(static_cast<unsigned char>(s[end]));
    if (!between_digits) out.append(s.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

// The phone form of the first run of ten or more digits (of its first eleven
// digits, the last ten).
std::optional<std::string> phoneFromDigitRun(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    if (!text::isAsciiDigit(static_cast<unsigned char>(s[pos]))) {
      ++pos;
      continue;
    }
    size_t end = pos;
    while (end < s.size() && text::isAsciiDigit(static_cast<unsigned char>(s[end]))) ++end;
    if (end - pos >= 10) {
      const std::string_view first_eleven = s.substr(pos, std::min<size_t>(end - pos, 11));
      return phoneForm(first_eleven.substr(first_eleven.size() - 10));
    }
    pos = end;
  }
  return std::nullopt;
}

std::string digitOf(std::string_view word) {
  static constexpr std::array<std::pair<std::string_view, char>, 11> kDigits = {{
      {"zero", '0'},
      {"oh", '0'},
      {"one", '1'},
      {"two", '2'},
      {"three", '3'},
      {"four", '4'},
      {"five", '5'},
      {"six", '6'},
      {"seven", '7'},
      {"eight", '8'},
      {"nine", '9'},
  }};
  const std::string lower = text::asciiLower(word);
  for (const auto& [name, digit] : kDigits) {
    if (name == lower) return std::string(1, digit);
  }
  assert(false && "not a digit word");
  return std::string(word);
}

// Replaces every match of `re` with `replace(groups)`.
template <typename Replace>
std::string replaceEach(const RE2& re, std::string_view s, Replace&& replace) {
  std::string out;
  out.reserve(s.size());
  size_t copied = 0;
  forEachMatch(re, s, [&](const std::vector<re2::StringPiece>& found) {
    const size_t begin = offsetIn(s, found[0]);
    out.append(s.substr(copied, begin - copied));
    out += replace(found);
    copied = begin + found[0].size();
  });
  out.append(s.substr(copied));
  return out;
}

std::optional<std::string> spokenEmail(std::string_view text) {
  static const RE2& kSpoken = compile(withJsSpaces(
      R"(([a-z0-9]+(?:\s+(?:dot|underscore|dash)\s+[a-z0-9]+)*)\s+at\s+([a-z0-9]+(?:\s+dot\s+[a-z0-9]+)+))"));
  static const RE2& kDot = compile(withJsSpaces(R"(\s+dot\s+)"));
  static const RE2& kUnderscore = compile(withJsSpaces(R"(\s+underscore\s+)"));
  static const RE2& kDash = compile(withJsSpaces(R"(\s+dash\s+)"));
  static const RE2& kSpace = compile(withJsSpaces(R"(\s+)"));

  const std::string lower = text::asciiLower(text);
  re2::StringPiece local, domain;
  if (!RE2::PartialMatch(lower, kSpoken, &local, &domain)) return std::nullopt;
  std::string address = std::string(local) + "@" + std::string(domain);
  RE2::GlobalReplace(&address, kDot, ".");
  RE2::GlobalReplace(&address, kUnderscore, "_");
  RE2::GlobalReplace(&address, kDash, "-");
  RE2::GlobalReplace(&address, kSpace, "");
  return address;
}

// The hit of a company or insurer match: leading stop words dropped while
// more than one word is left, the rest joined by single spaces.
std::string dropLeadingStopWords(std::string_view match) {
  const std::vector<Word> words = splitWords(text::trim(match));
  size_t first = 0;
  while (words.size() - first > 1 && isNameStopWord(words[first].text)) ++first;
  return joinWords(words, first, words.size());
}

}  // namespace

std::span<const std::string_view> nameStopWords() { return kNameStopWords; }

bool isNameStopWord(std::string_view word) {
  static const auto& sorted = *[] {
    auto* words = new std::array<std::string_view, kNameStopWords.size()>(kNameStopWords);
    std::sort(words->begin(), words->end());
    return words;
  }();
  return std::binary_search(sorted.begin(), sorted.end(), word);
}

std::string normaliseSpokenDigits(std::string_view text) {
  static const RE2& kRepeated = compile(withJsSpaces(asciiCaseless(
      R"(\b(double|triple)\s+(zero|oh|one|two|three|four|five|six|seven|eight|nine)\b)")));
  static const RE2& kDigitWord =
      compile(asciiCaseless(R"(\b(zero|oh|one|two|three|four|five|six|seven|eight|nine)\b)"));

  const std::string repeated = replaceEach(kRepeated, text, [](const auto& found) {
    const int times = (found[1][0] | 0x20) == 't' ? 3 : 2;
    std::string out(found[2]);
    for (int i = 1; i < times; ++i) out += " " + std::string(found[2]);
    return out;
  });
  return replaceEach(kDigitWord, repeated, [](const auto& found) { return digitOf(found[1]); });
}

std::vector<std::string> findPhones(std::string_view text) {
  static const RE2& kPhone =
      compile(withJsSpaces(R"((?:\+?1[\s.\-]*)?\(?(\d{3})\)?[\s.\-]*(\d{3})[\s.\-]*(\d{4})\b)"));

  const std::string normalised = normaliseSpokenDigits(text);
  std::vector<std::string> phones;
  forEachMatch(kPhone, normalised, [&](const auto& found) {
    addUnique(phones,
              phoneForm(std::string(found[1]) + std::string(found[2]) + std::string(found[3])));
  });
  if (phones.empty()) {
    if (auto phone = phoneFromDigitRun(joinDigitGroups(normalised))) phones.push_back(*phone);
  }
  return phones;
}

std::vector<std::string> findEmails(std::string_view text) {
  static const RE2& kWritten = compile(R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,})");

  std::vector<std::string> emails;
  forEachMatch(kWritten, text, [&](const auto& found) {
    addUnique(emails, text::asciiLower(std::string_view(found[0].data(), found[0].size())));
  });
  if (emails.empty()) {
    if (auto spoken = spokenEmail(text)) emails.push_back(*spoken);
  }
  return emails;
}

namespace {

// Whether a text may hold a person's name: every name has two words that
// begin with a capital followed by a small letter, an apostrophe or a
// hyphen. Most answers have one capital at most ("Yes, on I-95.") and are
// told apart without the pattern; a byte beyond ASCII may belong to a
// letter of any script, and then the pattern decides.
bool mayHoldName(std::string_view text) {
  int word_starts = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) return true;
    if (c < 'A' || c > 'Z' || i + 1 == text.size()) continue;
    const auto next = static_cast<unsigned char>(text[i + 1]);
    if (next >= 0x80 || (next >= 'a' && next <= 'z') || next == '\'' || next == '-') {
      if (++word_starts == 2) return true;
    }
  }
  return false;
}

}  // namespace

std::vector<NameHit> findPersonNames(std::string_view text) {
  // A name word is a capital and then small letters, apostrophes or hyphens,
  // and may hold another capital after one of those: McDonald, O’Connor,
  // Castañeda-Übermüller, Дмитрий. Letters are those of any script.
  static const std::string kSmall = R"([\p{Ll}'’\-])";
  static const std::string kWord = R"(\p{Lu})" + kSmall + "(?:" + kSmall + R"(|\p{Lu})" + kSmall + ")*";
  // The last word without its last character, which stands alone after it:
  // a word boundary must follow the name, and what makes one depends on that
  // character (a letter needs a non-word character or the end after it; an
  // apostrophe or hyphen needs a word character).
  static const std::string kLastWordHead = R"(\p{Lu}(?:)" + kSmall + "|" + kSmall + R"(\p{Lu})*)";
  static const std::string kPart = R"(\s+(?:de la|de|del|van|von|da|di|le|la|mc|st\.)?\s*)";
  static const RE2& kName = compile(withJsSpaces(
      std::string(kNameStart) + "(" + kWord + R"((?:\s+\p{Lu}\.?)?)" + "(?:" + kPart + kWord + ")?" + kPart +
      kLastWordHead + R"()(?:(\p{Ll}))" + std::string(kNameEnd) + R"(|(['’\-]))" + std::string(kWordChar) + ")"));
  static const RE2& kBodyWord = compile(
      std::string(kNameStart) +
      "(?:Insurance|Mutual|Casualty|Freight|Logistics|LLC|Inc|Company|Corp|Market|Hospital|Center|Patrol|"
      "Department|County|Police|Group)" +
      std::string(kNameEnd));

  std::vector<NameHit> hits;
  if (!mayHoldName(text)) return hits;
  CodePointCursor cursor(text);
  forEachName(kName, text, [&](const auto& found) {
    const size_t begin = offsetIn(text, found[1]);
    const size_t end = endIn(text, found[2].data() != nullptr ? found[2] : found[3]);
    const std::vector<Word> words = splitWords(text.substr(begin, end - begin));
    size_t first = 0, last = words.size();
    while (first < last && isStopWordIgnoringPunctuation(words[first].text)) ++first;
    while (last > first && isStopWordIgnoringPunctuation(words[last - 1].text)) --last;
    if (last - first < 2) return end;
    std::string name = joinWords(words, first, last);
    if (RE2::PartialMatch(name, kBodyWord)) return end;
    // The hit begins where its first kept word stands in the text.
    hits.push_back({std::move(name), cursor.indexOf(begin + words[first].offset)});
    return end;
  });
  return hits;
}

std::vector<NameHit> findCompanies(std::string_view text) {
  // The company name must be followed by white space, one of , . ; ! ? or the
  // end; the terminator is matched after the name's group.
  static const RE2& kCompany = compile(withJsSpaces(
      std::string(kNameStart) +
      R"(((?:\p{Lu}[\p{L}&'’.\-]*\s+){0,4})"
      R"((?:LLC|L\.L\.C\.|Inc|Inc\.|Corp|Corp\.|Corporation|Company|Co\.|Logistics|Freight|Trucking|)"
      R"(Transport|Transportation|Group|Holdings|Services|Supermarket|Market|Store|Stores|Hospital|)"
      R"(Medical Center|Clinic|Construction|Properties|Management|Apartments|Motors|Rental|Rentals))"
      R"((?:,?\s+(?:LLC|Inc\.?))?))"
      R"((?:[\s,.;!?]|$))"));

  std::vector<NameHit> hits;
  CodePointCursor cursor(text);
  forEachName(kCompany, text, [&](const auto& found) {
    const size_t end = endIn(text, found[1]);
    std::string_view match = text::trim(std::string_view(found[1].data(), found[1].size()));
    if (match.ends_with(',') || match.ends_with('.')) match.remove_suffix(1);
    std::string name = dropLeadingStopWords(match);
    if (splitWords(name).size() < 2) return end;
    if (name.find("Insurance") != std::string::npos || name.find("Mutual") != std::string::npos ||
        name.find("Casualty") != std::string::npos) {
      return end;
    }
    hits.push_back({std::move(name), cursor.indexOf(offsetIn(text, found[1]))});
    return end;
  });
  return hits;
}

std::vector<NameHit> findInsurers(std::string_view text) {
  static const RE2& kInsurer = compile(withJsSpaces(
      std::string(kNameStart) +
      R"(((?:\p{Lu}[\p{L}&'’\-]*\s+){1,3})"
      R"((?:Insurance|Mutual|Casualty|Assurance|Indemnity|Underwriters)(?:\s+(?:Company|Group|Insurance))?)"
      R"(|GEICO|Geico|Progressive|State Farm|Allstate|USAA|Liberty Mutual|Nationwide|Travelers))" +
      std::string(kNameEnd)));

  std::vector<NameHit> hits;
  CodePointCursor cursor(text);
  forEachName(kInsurer, text, [&](const auto& found) {
    const std::string_view match(found[1].data(), found[1].size());
    hits.push_back({dropLeadingStopWords(match), cursor.indexOf(offsetIn(text, found[1]))});
    return endIn(text, found[1]);
  });
  return hits;
}

}  // namespace calvero
