// Date phrases in caller speech. Callers rarely say a date in a standard
// form: they speak of last Friday, a couple of weeks ago, March 3rd or the
// 5th of June. extractDatePhrases finds such phrases in one answer and turns
// each into a day text relative to the day of the call.
//
// Matching is English, ignores ASCII case, uses ASCII word boundaries and
// JavaScript's white space, and is deterministic: the same text and reference
// day always give the same phrases. Pure and thread-safe; linear in the text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace calvero {

// One date found in a text.
struct DatePhrase {
  std::string date;    // the day meant, "YYYY-MM-DD"
  std::string spoken;  // the matched words as they stand in the text, trimmed
  int index = 0;       // where the matched words begin, in code points from 0

  bool operator==(const DatePhrase&) const = default;
};

// The date phrases of `text`, ordered by index. `reference_day` is the call's
// day in the firm's zone and `reference_weekday` its weekday (0 Sunday …
// 6 Saturday).
//
// Eight phrase forms are tried one after another: month name and day
// ("March 3rd"), "the 5th of June", numeric month/day ("3/5/24"), day words
// ("yesterday"), a weekday after "last", "this past", "past", "on" or "this",
// "next" weekday, "two weeks ago", and "in 3 days". Each form scans the text
// left to right without overlapping itself; when two forms match at the same
// place the earlier form wins, while phrases that begin at different places
// are all kept. A month and day without a year fall in the reference year
// unless that puts them more than 45 days after the reference day, in which
// case they fall in the year before. A day of month is not checked against
// its month ("February 30" gives 2025-02-30, which the calendar reads as
// March 2). A count so large that the day would leave the years 1 to 9999 is
// dropped.
//
// Example, with the reference day Wednesday 2025-03-05 (weekday 3):
//   extractDatePhrases("It was last Friday, around 3/1", "2025-03-05", 3)
//   → {"2025-02-28", "last Friday", 7}, {"2025-03-01", "3/1", 27}
std::vector<DatePhrase> extractDatePhrases(std::string_view text,
                                           std::string_view reference_day,
                                           int reference_weekday);

}  // namespace calvero
