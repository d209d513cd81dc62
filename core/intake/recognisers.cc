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

// Calls `on_match` with the groups of every match, left to right. The scan
// resumes at the end of group `resume_group`: a pattern that stands in for a
// look-ahead consumes its terminator outside that group, and the next match
// may begin on the terminator.
template <typename OnMatch>
void forEachMatch(const RE2& re, std::string_view text, int resume_group, OnMatch&& on_match) {
  const int groups = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> found(static_cast<size_t>(groups));
  size_t pos = 0;
  while (pos <= text.size() &&
         re.Match(text, pos, text.size(), RE2::UNANCHORED, found.data(), groups)) {
    on_match(found);
    const re2::StringPiece& resume = found[static_cast<size_t>(resume_group)];
    size_t next = offsetIn(text, resume) + resume.size();
    if (next <= offsetIn(text, found[0])) {
      // An empty match: step over one whole character.
      next = offsetIn(text, found[0]) + 1;
      while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    }
    pos = next;
  }
}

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
  forEachMatch(re, s, 0, [&](const std::vector<re2::StringPiece>& found) {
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
  forEachMatch(kPhone, normalised, 0, [&](const auto& found) {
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
  forEachMatch(kWritten, text, 0, [&](const auto& found) {
    addUnique(emails, text::asciiLower(std::string_view(found[0].data(), found[0].size())));
  });
  if (emails.empty()) {
    if (auto spoken = spokenEmail(text)) emails.push_back(*spoken);
  }
  return emails;
}

std::vector<NameHit> findPersonNames(std::string_view text) {
  static const RE2& kName = compile(withJsSpaces(
      R"(\b[A-Z][a-z'’\-]+(?:\s+[A-Z]\.?)?(?:\s+(?:de la|de|del|van|von|da|di|le|la|mc|st\.)?\s*[A-Z][a-z'’\-]+){1,2}\b)"));
  static const RE2& kBodyWord = compile(
      R"(\b(?:Insurance|Mutual|Casualty|Freight|Logistics|LLC|Inc|Company|Corp|Market|Hospital|Center|Patrol|Department|County|Police|Group)\b)");

  std::vector<NameHit> hits;
  CodePointCursor cursor(text);
  forEachMatch(kName, text, 0, [&](const auto& found) {
    const std::string_view match(found[0].data(), found[0].size());
    const std::vector<Word> words = splitWords(match);
    size_t first = 0, last = words.size();
    while (first < last && isStopWordIgnoringPunctuation(words[first].text)) ++first;
    while (last > first && isStopWordIgnoringPunctuation(words[last - 1].text)) --last;
    if (last - first < 2) return;
    std::string name = joinWords(words, first, last);
    if (RE2::PartialMatch(name, kBodyWord)) return;
    // The hit begins where its first kept word stands in the text.
    hits.push_back(
        {std::move(name), cursor.indexOf(offsetIn(text, found[0]) + words[first].offset)});
  });
  return hits;
}

std::vector<NameHit> findCompanies(std::string_view text) {
  // The company name must be followed by white space, one of , . ; ! ? or the
  // end; the terminator is matched outside the name and the scan resumes on it.
  static const RE2& kCompany = compile(withJsSpaces(
      R"(\b((?:[A-Z][A-Za-z&'’.\-]*\s+){0,4})"
      R"((?:LLC|L\.L\.C\.|Inc|Inc\.|Corp|Corp\.|Corporation|Company|Co\.|Logistics|Freight|Trucking|)"
      R"(Transport|Transportation|Group|Holdings|Services|Supermarket|Market|Store|Stores|Hospital|)"
      R"(Medical Center|Clinic|Construction|Properties|Management|Apartments|Motors|Rental|Rentals))"
      R"((?:,?\s+(?:LLC|Inc\.?))?))"
      R"((?:[\s,.;!?]|$))"));

  std::vector<NameHit> hits;
  CodePointCursor cursor(text);
  forEachMatch(kCompany, text, 1, [&](const auto& found) {
    std::string_view match = text::trim(std::string_view(found[1].data(), found[1].size()));
    if (match.ends_with(',') || match.ends_with('.')) match.remove_suffix(1);
    std::string name = dropLeadingStopWords(match);
    if (splitWords(name).size() < 2) return;
    if (name.find("Insurance") != std::string::npos || name.find("Mutual") != std::string::npos ||
        name.find("Casualty") != std::string::npos) {
      return;
    }
    hits.push_back({std::move(name), cursor.indexOf(offsetIn(text, found[1]))});
  });
  return hits;
}

std::vector<NameHit> findInsurers(std::string_view text) {
  static const RE2& kInsurer = compile(withJsSpaces(
      R"(\b(?:(?:[A-Z][A-Za-z&'’\-]*\s+){1,3})"
      R"((?:Insurance|Mutual|Casualty|Assurance|Indemnity|Underwriters)(?:\s+(?:Company|Group|Insurance))?)"
      R"(|GEICO|Geico|Progressive|State Farm|Allstate|USAA|Liberty Mutual|Nationwide|Travelers)\b)"));

  std::vector<NameHit> hits;
  CodePointCursor cursor(text);
  forEachMatch(kInsurer, text, 0, [&](const auto& found) {
    const std::string_view match(found[0].data(), found[0].size());
    hits.push_back({dropLeadingStopWords(match), cursor.indexOf(offsetIn(text, found[0]))});
  });
  return hits;
}

}  // namespace calvero
