#include "core/intake/date_phrases.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace calvero {
namespace {

// Every case is read on Wednesday, March 5, 2025.
constexpr const char* kReferenceDay = "2025-03-05";
constexpr int kReferenceWeekday = 3;

using DateAndSpoken = std::pair<std::string, std::string>;

std::vector<DateAndSpoken> datesIn(const std::string& text) {
  std::vector<DateAndSpoken> out;
  for (const DatePhrase& p : extractDatePhrases(text, kReferenceDay, kReferenceWeekday)) {
    out.emplace_back(p.date, p.spoken);
  }
  return out;
}

struct Case {
  std::string text;
  std::vector<DateAndSpoken> expected;
};

void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(datesIn(c.text), c.expected) << c.text;
}

TEST(ExtractDatePhrases, WeekdaysNeverGiveTheReferenceDay) {
  expectCases({
      {"last Friday", {{"2025-02-28", "last Friday"}}},
      {"past Friday", {{"2025-02-28", "past Friday"}}},
      {"this past Friday", {{"2025-02-28", "this past Friday"}}},
      {"this Friday", {{"2025-03-07", "this Friday"}}},
      {"next Friday", {{"2025-03-07", "next Friday"}}},
      {"on Wednesday", {{"2025-02-26", "on Wednesday"}}},
      {"this Wednesday", {{"2025-03-12", "this Wednesday"}}},
      {"next Wednesday", {{"2025-03-12", "next Wednesday"}}},
      // "on" always looks back, even when the caller means a coming Monday.
      {"see you on Monday", {{"2025-03-03", "on Monday"}}},
      {"last Thursday", {{"2025-02-27", "last Thursday"}}},
      {"this Tuesday", {{"2025-03-11", "this Tuesday"}}},
      {"upon Friday", {}},
      {"last Fridays", {}},
  });
}

TEST(ExtractDatePhrases, CountsAgoAndAhead) {
  expectCases({
      // A month is 30 days, not the calendar month.
      {"a month ago", {{"2025-02-03", "a month ago"}}},
      {"two years ago", {{"2023-03-05", "two years ago"}}},
      {"about a couple of weeks ago", {{"2025-02-19", "couple of weeks ago"}}},
      {"few days ago", {{"2025-03-02", "few days ago"}}},
      {"3 Days Ago", {{"2025-03-02", "3 Days Ago"}}},
      {"an hour ago", {}},
      {"eleven days ago", {{"2025-02-22", "eleven days ago"}}},
      {"in a week", {{"2025-03-12", "in a week"}}},
      {"in 2 weeks", {{"2025-03-19", "in 2 weeks"}}},
      {"in couple of days", {{"2025-03-07", "in couple of days"}}},
      // After "a" the unit must follow.
      {"in a couple of days", {}},
      {"in a few days", {}},
      // "in" knows neither "an" nor eleven and twelve.
      {"in eleven days", {}},
      {"in a weekend", {}},
      {"within 2 days", {}},
  });
}

TEST(ExtractDatePhrases, CountsThatLeaveTheCalendarAreDropped) {
  expectCases({
      {"500 years ago", {{"1525-03-05", "500 years ago"}}},
      {"3000 years ago", {}},
      {"99999999999999999999 days ago", {}},
      {"in 99999999999 weeks", {}},
      {"9999999 months ago", {}},
  });
}

TEST(ExtractDatePhrases, MonthAndDayYearRule) {
  expectCases({
      {"April 19", {{"2025-04-19", "April 19"}}},  // exactly 45 days ahead
      {"April 20", {{"2024-04-20", "April 20"}}},  // 46 days ahead
      {"December 20", {{"2024-12-20", "December 20"}}},
      {"March 3rd", {{"2025-03-03", "March 3rd"}}},
      {"Sept. 5th, 2023", {{"2023-09-05", "Sept. 5th, 2023"}}},
      {"June 5, 0024", {{"2024-06-05", "June 5, 0024"}}},
      {"March twenty-first", {{"2025-03-21", "March twenty-first"}}},
      {"jan first", {{"2025-01-01", "jan first"}}},
      {"3/5/24", {{"2024-03-05", "3/5/24"}}},
      {"3/5/2024", {{"2024-03-05", "3/5/2024"}}},
      {"12/31", {{"2024-12-31", "12/31"}}},
      {"the 5th of June", {{"2024-06-05", "the 5th of June"}}},
      {"the 5th of March", {{"2025-03-05", "the 5th of March"}}},
      {"the 1st of May, 2026", {{"2026-05-01", "the 1st of May, 2026"}}},
      // Not checked against the month: the calendar reads it as March 2.
      {"February 30", {{"2025-02-30", "February 30"}}},
  });
}

TEST(ExtractDatePhrases, MonthAndDayRejections) {
  expectCases({
      {"13/5", {}},
      {"5/32", {}},
      {"the 45th of June", {}},
      {"the 5th of Junebug", {}},
      {"June 0", {}},
      {"June 32", {}},
      {"March 2024", {}},
      // The word after the month must be the day; the scan resumes after it.
      {"March the fifth", {}},
      {"sepember 5", {}},
      // Only ASCII letters fold: the long s is not an s.
      {"\xC5\xBF"
       "ept 5",
       {}},
  });
}

TEST(ExtractDatePhrases, DayWords) {
  expectCases({
      {"yesterday", {{"2025-03-04", "yesterday"}}},
      {"Last night", {{"2025-03-04", "Last night"}}},
      {"TODAY", {{"2025-03-05", "TODAY"}}},
      {"tonight", {{"2025-03-05", "tonight"}}},
      {"this morning", {{"2025-03-05", "this morning"}}},
      {"this evening", {{"2025-03-05", "this evening"}}},
      {"earlier tonight", {{"2025-03-05", "earlier tonight"}}},
      {"last  night", {}},  // the phrase is written with one space
      {"todays", {}},
  });
}

TEST(ExtractDatePhrases, PhrasesAtDifferentPlacesAreAllKeptInTextOrder) {
  expectCases({
      {"March 3 and last Monday", {{"2025-03-03", "March 3"}, {"2025-03-03", "last Monday"}}},
      // Overlapping phrases of two forms both stay, ordered by where they begin.
      {"in a week ago", {{"2025-03-12", "in a week"}, {"2025-02-26", "a week ago"}}},
      {"the 5th of June 5", {{"2024-06-05", "the 5th of June"}, {"2024-06-05", "June 5"}}},
      // A dropped match still moves the scan past it.
      {"May I call on May 5", {{"2024-05-05", "May 5"}}},
      {"yesterday, 3/1, and two days ago",
       {{"2025-03-04", "yesterday"}, {"2025-03-01", "3/1"}, {"2025-03-03", "two days ago"}}},
  });
}

TEST(ExtractDatePhrases, WordBoundaryAtTheResumePointSeesTheTextBefore) {
  // The second phrase directly follows a digit, so it does not begin at a
  // word boundary.
  expectCases({
      {"the 5th of June 2024the 6th of July", {{"2024-06-05", "the 5th of June 2024"}}},
      {"1/2/3/4", {{"2025-01-02", "1/2"}, {"2025-03-04", "3/4"}}},
  });
}

TEST(ExtractDatePhrases, JavaScriptWhiteSpace) {
  expectCases({
      {"LAST\xC2\xA0"
       "FRIDAY",
       {{"2025-02-28", "LAST\xC2\xA0"
                       "FRIDAY"}}},
      {"March\v3", {{"2025-03-03", "March\v3"}}},
      {"in\xE3\x80\x80two days", {{"2025-03-07", "in\xE3\x80\x80two days"}}},
  });
}

TEST(ExtractDatePhrases, IndexCountsCodePoints) {
  const std::vector<DatePhrase> phrases = extractDatePhrases(
      "Caf\xC3\xA9 \xE2\x80\x94 yesterday, then 3/1", kReferenceDay, kReferenceWeekday);
  ASSERT_EQ(phrases.size(), 2u);
  EXPECT_EQ(phrases[0], (DatePhrase{"2025-03-04", "yesterday", 7}));
  EXPECT_EQ(phrases[1], (DatePhrase{"2025-03-01", "3/1", 23}));

  // A broken byte counts as one character.
  const std::vector<DatePhrase> broken =
      extractDatePhrases("\xFF yesterday", kReferenceDay, kReferenceWeekday);
  ASSERT_EQ(broken.size(), 1u);
  EXPECT_EQ(broken[0], (DatePhrase{"2025-03-04", "yesterday", 2}));
}

TEST(ExtractDatePhrases, HeaderExample) {
  const std::vector<DatePhrase> phrases =
      extractDatePhrases("It was last Friday, around 3/1", kReferenceDay, kReferenceWeekday);
  EXPECT_EQ(phrases, (std::vector<DatePhrase>{{"2025-02-28", "last Friday", 7},
                                              {"2025-03-01", "3/1", 27}}));
}

TEST(ExtractDatePhrases, NothingInPlainText) {
  EXPECT_TRUE(extractDatePhrases("", kReferenceDay, kReferenceWeekday).empty());
  EXPECT_TRUE(extractDatePhrases("I was rear-ended at a light.", kReferenceDay, kReferenceWeekday)
                  .empty());
}

}  // namespace
}  // namespace calvero
