#include "core/intake/date_phrases.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <optional>
#include <unordered_set>

#include "core/base/text.h"
#include "core/intake/calendar.h"

namespace calvero {
namespace {

// The forms are written as JavaScript-style patterns over ASCII-lowered text
// (lowering ASCII keeps every byte offset, and ignoring case in these patterns
// must not fold non-ASCII letters such as the long s or the Kelvin sign into
// ASCII ones, which RE2's own case folding would). RE2's \s lacks the vertical
// tab and the Unicode spaces that callers' text may carry, so every \s is
// widened to JavaScript's white space before compiling.
constexpr std::string_view kJsSpace =
    "[\\t\\n\\x0B\\f\\r \\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}"
    "\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]";

constexpr std::string_view kWeekdayAlternatives =
    "(sunday|monday|tuesday|wednesday|thursday|friday|saturday)";

// The years a day text may carry; a count that would leave them is dropped.
constexpr int kFirstYear = 1;
constexpr int kLastYear = 9999;

// Days without a year may lie at most this far after the reference day.
constexpr int64_t kMaxDaysAhead = 45;

using Groups = std::array<re2::StringPiece, 4>;

std::string_view group(const Groups& groups, int i) {
  return std::string_view(groups[i].data(), groups[i].size());
}

std::string withJsSpace(std::string_view pattern) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\' && i + 1 < pattern.size() && pattern[i + 1] == 's') {
      out += kJsSpace;
      ++i;
    } else {
      out += pattern[i];
      if (pattern[i] == '\\' && i + 1 < pattern.size()) out += pattern[++i];
    }
  }
  return out;
}

const RE2& compile(std::string_view pattern) {
  // Compiled once and never changed afterwards; RE2 objects are safe to share
  // between threads.
  auto* re = new RE2(withJsSpace(pattern), RE2::Quiet);
  assert(re->ok());
  return *re;
}

struct Form;
const std::vector<Form>& forms();

struct Reference {
  std::string_view day;
  int weekday = 0;
  DayParts parts;

  // The day counts to the first day of kFirstYear (negative) and to the last
  // day of kLastYear, worked out when a count is first checked against them:
  // most answers name no relative day at all.
  int64_t daysToFirst() const {
    if (!days_to_first_) days_to_first_ = daysBetween(day, makeDay(kFirstYear, 1, 1));
    return *days_to_first_;
  }
  int64_t daysToLast() const {
    if (!days_to_last_) days_to_last_ = daysBetween(day, makeDay(kLastYear, 12, 31));
    return *days_to_last_;
  }

 private:
  mutable std::optional<int64_t> days_to_first_;
  mutable std::optional<int64_t> days_to_last_;
};

Reference makeReference(std::string_view day, int weekday) {
  Reference ref;
  ref.day = day;
  ref.weekday = weekday;
  ref.parts = splitDay(day);
  return ref;
}

// Digits as a number, saturating far above any count that stays in range.
int64_t parseDigits(std::string_view digits) {
  constexpr int64_t kCap = 1'000'000'000'000;
  int64_t value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    if (value > kCap) return kCap;
  }
  return value;
}

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return text::isAsciiDigit(c); });
}

int monthOfWord(std::string_view word) {
  static constexpr std::pair<std::string_view, int> kMonths[] = {
      {"jan", 1},  {"january", 1}, {"feb", 2},  {"february", 2},  {"mar", 3},
      {"march", 3}, {"apr", 4},    {"april", 4}, {"may", 5},       {"jun", 6},
      {"june", 6},  {"jul", 7},    {"july", 7},  {"aug", 8},       {"august", 8},
      {"sep", 9},   {"sept", 9},   {"september", 9}, {"oct", 10},  {"october", 10},
      {"nov", 11},  {"november", 11}, {"dec", 12}, {"december", 12},
  };
  for (const auto& [key, month] : kMonths) {
    if (key == word) return month;
  }
  return 0;
}

int dayOfOrdinalWord(std::string_view word) {
  static constexpr std::string_view kOrdinals[] = {
      "first",        "second",        "third",        "fourth",        "fifth",
      "sixth",        "seventh",       "eighth",       "ninth",         "tenth",
      "eleventh",     "twelfth",       "thirteenth",   "fourteenth",    "fifteenth",
      "sixteenth",    "seventeenth",   "eighteenth",   "nineteenth",    "twentieth",
      "twenty-first", "twenty-second", "twenty-third", "twenty-fourth", "twenty-fifth",
      "twenty-sixth", "twenty-seventh", "twenty-eighth", "twenty-ninth", "thirtieth",
      "thirty-first",
  };
  for (size_t i = 0; i < std::size(kOrdinals); ++i) {
    if (kOrdinals[i] == word) return static_cast<int>(i) + 1;
  }
  return 0;
}

int64_t countOf(std::string_view word) {
  if (allDigits(word)) return parseDigits(word);
  static constexpr std::pair<std::string_view, int> kCounts[] = {
      {"a", 1},    {"an", 1},    {"one", 1},    {"two", 2},    {"three", 3},
      {"four", 4}, {"five", 5},  {"six", 6},    {"seven", 7},  {"eight", 8},
      {"nine", 9}, {"ten", 10},  {"eleven", 11}, {"twelve", 12}, {"couple", 2},
      {"couple of", 2}, {"few", 3},
  };
  for (const auto& [key, count] : kCounts) {
    if (key == word) return count;
  }
  return 0;
}

int weekdayOf(std::string_view name) {
  for (int i = 0; i < 7; ++i) {
    if (name == kWeekdayNames[i]) return i;
  }
  assert(false && "the patterns only admit weekday names");
  return 0;
}

std::optional<std::string> shiftDays(const Reference& ref, int64_t n) {
  if (n < ref.daysToFirst() || n > ref.daysToLast()) return std::nullopt;
  return addDays(ref.day, n);
}

std::optional<std::string> shiftYears(const Reference& ref, int64_t n) {
  const int64_t year = ref.parts.year + n;
  if (year < kFirstYear || year > kLastYear) return std::nullopt;
  return addYears(ref.day, static_cast<int>(n));
}

// A month and a day of month (1 to 31, not checked against the month), with
// the year as written or, without one, the year that keeps the date from
// lying more than 45 days ahead.
std::optional<std::string> monthDay(const Reference& ref, int month, int64_t day,
                                    std::string_view year_digits) {
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  const int d = static_cast<int>(day);
  if (!year_digits.empty()) {
    int year = static_cast<int>(parseDigits(year_digits));  // at most four digits
    if (year < 100) year += 2000;
    return makeDay(year, month, d);
  }
  std::string candidate = makeDay(ref.parts.year, month, d);
  if (daysBetween(ref.day, candidate) > kMaxDaysAhead) {
    candidate = makeDay(ref.parts.year - 1, month, d);
  }
  return candidate;
}

// Form 1: "March 3rd", "Sept. 5, 2024", "June twenty-first".
std::optional<std::string> monthNameAndDay(const Groups& g, const Reference& ref) {
  const std::string_view day_word = group(g, 2);
  const int64_t day = allDigits(day_word) ? parseDigits(day_word) : dayOfOrdinalWord(day_word);
  return monthDay(ref, monthOfWord(group(g, 1)), day, group(g, 3));
}

// Form 2: "the 5th of June".
std::optional<std::string> nthOfMonth(const Groups& g, const Reference& ref) {
  return monthDay(ref, monthOfWord(group(g, 2)), parseDigits(group(g, 1)), group(g, 3));
}

// Form 3: "3/5" or "3/5/24", month first.
std::optional<std::string> numericMonthDay(const Groups& g, const Reference& ref) {
  return monthDay(ref, static_cast<int>(parseDigits(group(g, 1))), parseDigits(group(g, 2)),
                  group(g, 3));
}

// Form 4: "yesterday", "tonight" …
std::optional<std::string> dayWord(const Groups& g, const Reference& ref) {
  const std::string_view word = group(g, 1);
  return shiftDays(ref, word == "yesterday" || word == "last night" ? -1 : 0);
}

int daysBack(const Reference& ref, int weekday) {
  const int back = (ref.weekday - weekday + 7) % 7;
  return back == 0 ? 7 : back;
}

int daysAhead(const Reference& ref, int weekday) {
  const int ahead = (weekday - ref.weekday + 7) % 7;
  return ahead == 0 ? 7 : ahead;
}

// Form 5: "last Friday", "this past Friday", "on Friday" look back 1 to 7
// days; "this Friday" looks ahead 1 to 7 days.
std::optional<std::string> qualifiedWeekday(const Groups& g, const Reference& ref) {
  const int weekday = weekdayOf(group(g, 2));
  if (group(g, 1) == "this") return shiftDays(ref, daysAhead(ref, weekday));
  return shiftDays(ref, -daysBack(ref, weekday));
}

// Form 6: "next Friday".
std::optional<std::string> nextWeekday(const Groups& g, const Reference& ref) {
  return shiftDays(ref, daysAhead(ref, weekdayOf(group(g, 1))));
}

// Form 7: "two weeks ago". A month counts as 30 days; a year keeps month and
// day.
std::optional<std::string> countAgo(const Groups& g, const Reference& ref) {
  const int64_t count = countOf(group(g, 1));
  const std::string_view unit = group(g, 2);
  if (unit == "year") return shiftYears(ref, -count);
  const int64_t unit_days = unit == "day" ? 1 : unit == "week" ? 7 : 30;
  return shiftDays(ref, -count * unit_days);
}

// Form 8: "in 3 days", "in a week".
std::optional<std::string> inCount(const Groups& g, const Reference& ref) {
  const int64_t count = countOf(group(g, 1));
  return shiftDays(ref, count * (group(g, 2) == "day" ? 1 : 7));
}

struct Form {
  const RE2& re;
  std::optional<std::string> (*day)(const Groups&, const Reference&);
};

const std::vector<Form>& forms() {
  static const std::vector<Form> kForms = {
      {compile("\\b(jan(?:uary)?|feb(?:ruary)?|mar(?:ch)?|apr(?:il)?|may|june?|july?|aug(?:ust)?|"
               "sept?(?:ember)?|oct(?:ober)?|nov(?:ember)?|dec(?:ember)?)\\.?\\s+"
               "(\\d{1,2}|[a-z]+(?:-[a-z]+)?)(?:st|nd|rd|th)?(?:,?\\s+(\\d{4}))?\\b"),
       monthNameAndDay},
      {compile("\\bthe\\s+(\\d{1,2})(?:st|nd|rd|th)\\s+of\\s+([a-z]+)(?:,?\\s+(\\d{4}))?"),
       nthOfMonth},
      {compile("\\b(\\d{1,2})/(\\d{1,2})(?:/(\\d{2,4}))?\\b"), numericMonthDay},
      {compile("\\b(yesterday|today|tonight|last night|this morning|this evening|"
               "earlier tonight)\\b"),
       dayWord},
      {compile("\\b(last|this past|past|on|this)\\s+" + std::string(kWeekdayAlternatives) + "\\b"),
       qualifiedWeekday},
      {compile("\\bnext\\s+" + std::string(kWeekdayAlternatives) + "\\b"), nextWeekday},
      {compile("\\b(\\d+|a|an|one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|"
               "couple(?: of)?|few)\\s+(day|week|month|year)s?\\s+ago\\b"),
       countAgo},
      {compile("\\bin\\s+(\\d+|a|one|two|three|four|five|six|seven|eight|nine|ten|"
               "couple(?: of)?|few)\\s+(day|week)s?\\b"),
       inCount},
  };
  return kForms;
}

struct Found {
  size_t start = 0;  // byte offsets
  size_t end = 0;
  std::string date;
};

// Every match of one form, left to right without overlap; a match that gives
// a day is kept unless an earlier form already kept one at the same place.
void scanForm(const Form& form, std::string_view lowered, const Reference& ref,
              std::vector<Found>& found, std::unordered_set<size_t>& starts) {
  const re2::StringPiece subject(lowered.data(), lowered.size());
  Groups g;
  size_t pos = 0;
  // The whole text is passed as context, so \b at the resume point sees the
  // character before it.
  while (pos < lowered.size() &&
         form.re.Match(subject, pos, lowered.size(), RE2::UNANCHORED, g.data(),
                       static_cast<int>(g.size()))) {
    const size_t start = static_cast<size_t>(g[0].data() - lowered.data());
    const size_t end = start + g[0].size();
    assert(end > start && "no form matches the empty text");
    if (auto day = form.day(g, ref); day && starts.insert(start).second) {
      found.push_back({start, end, std::move(*day)});
    }
    pos = end;
  }
}

// The forms that match somewhere in the text, found in one pass over it;
// only those are then scanned one by one.
std::vector<int> formsIn(std::string_view lowered) {
  static const RE2::Set* const kAll = [] {
    auto* set = new RE2::Set(RE2::Quiet, RE2::UNANCHORED);
    for (const Form& form : forms()) set->Add(form.re.pattern(), nullptr);
    if (!set->Compile()) {
      delete set;
      return static_cast<RE2::Set*>(nullptr);
    }
    return set;
  }();
  std::vector<int> which;
  RE2::Set::ErrorInfo error{};
  if (kAll != nullptr && (kAll->Match(lowered, &which, &error) || error.kind == RE2::Set::kNoError)) {
    std::sort(which.begin(), which.end());
    return which;
  }
  // No set, or its automaton ran out of memory on this text: every form.
  which.resize(forms().size());
  for (size_t i = 0; i < which.size(); ++i) which[i] = static_cast<int>(i);
  return which;
}

}  // namespace

std::vector<DatePhrase> extractDatePhrases(std::string_view text, std::string_view reference_day,
                                           int reference_weekday) {
  std::string repaired;
  if (!text::isValidUtf8(text)) repaired = text::sanitizeUtf8(text);
  const std::string_view clean = repaired.empty() ? text : std::string_view(repaired);
  const std::string lowered = text::asciiLower(clean);
  const std::vector<int> matching = formsIn(lowered);
  if (matching.empty()) return {};
  const Reference ref = makeReference(reference_day, reference_weekday);

  std::vector<Found> found;
  std::unordered_set<size_t> starts;
  for (const int form : matching) scanForm(forms()[static_cast<size_t>(form)], lowered, ref, found, starts);
  std::sort(found.begin(), found.end(),
            [](const Found& a, const Found& b) { return a.start < b.start; });

  // Byte offsets become code-point indexes in one pass over the text.
  std::vector<DatePhrase> phrases;
  phrases.reserve(found.size());
  size_t byte = 0;
  size_t index = 0;
  for (Found& f : found) {
    index += text::codePointCount(clean.substr(byte, f.start - byte));
    byte = f.start;
    const std::string_view spoken =
        text::trim(clean.substr(f.start, f.end - f.start));
    phrases.push_back({std::move(f.date), std::string(spoken), static_cast<int>(index)});
  }
  return phrases;
}

}  // namespace calvero
