/*
 * Checks the calendar functions against fixed dates: leap years, month and year ends, rolled-over
 * days, New York daylight-saving changes, and the instant forms that are accepted or rejected.
 * Each table-driven test streams its inputs into the failure message, so a failing case names
 * itself. The localClock tests need the system's time-zone database to hold America/New_York,
 * Asia/Tokyo, Asia/Kolkata, UTC and Europe/Berlin.
 */
#include "core/intake/calendar.h"

#include <gtest/gtest.h>

namespace calvero {
namespace {

// makeDay pads month and day to two digits, and splitDay returns the numbers as written, so a leap
// day survives the split.
TEST(CalendarTest, MakeAndSplitDay) {
  EXPECT_EQ(makeDay(2025, 3, 5), "2025-03-05");
  EXPECT_EQ(makeDay(2025, 12, 31), "2025-12-31");
  const DayParts p = splitDay("2024-02-29");
  EXPECT_EQ(p.year, 2024);
  EXPECT_EQ(p.month, 2);
  EXPECT_EQ(p.day, 29);
}

// The last case adds 1,096 days. Three 365-day years from 2025-01-01 reach 2028-01-01, and one
// more day gives 2028-01-02.
TEST(CalendarTest, AddDays) {
  const struct {
    const char* day;
    int64_t n;
    const char* want;
  } cases[] = {
      {"2024-02-28", 1, "2024-02-29"},   // leap day
      {"2024-02-28", 2, "2024-03-01"},
      {"2025-02-28", 1, "2025-03-01"},   // common year
      {"2025-01-31", 1, "2025-02-01"},   // month end
      {"2025-12-31", 1, "2026-01-01"},   // year end
      {"2026-01-01", -1, "2025-12-31"},
      {"2025-03-10", -10, "2025-02-28"},
      {"2025-06-12", 0, "2025-06-12"},
      {"2025-02-30", 0, "2025-03-02"},   // a day past the month's end rolls over
      {"2025-02-30", 1, "2025-03-03"},
      {"2025-11-02", 1, "2025-11-03"},   // no shift across a daylight-saving change
      {"2000-02-28", 1, "2000-02-29"},   // century leap year
      {"1900-02-28", 1, "1900-03-01"},   // century common year
      {"2025-01-01", 365 * 3 + 1, "2028-01-02"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(addDays(c.day, c.n), c.want) << c.day << " + " << c.n;
  }
}

// Adding 76 years lands on 2100, a century year that is not a leap year, so February 29 clamps to
// 28; 2124 keeps it. The 2025-04-31 case with n 0 shows that the clamp also repairs an impossible
// input.
TEST(CalendarTest, AddYearsClampsToTheMonthsLastDay) {
  const struct {
    const char* day;
    int n;
    const char* want;
  } cases[] = {
      {"2024-02-29", 1, "2025-02-28"},
      {"2024-02-29", 4, "2028-02-29"},
      {"2024-02-29", -1, "2023-02-28"},
      {"2024-02-29", 100, "2124-02-29"},
      {"2024-02-29", 76, "2100-02-28"},
      {"2025-03-05", 2, "2027-03-05"},
      {"2025-12-31", -3, "2022-12-31"},
      {"2025-02-30", 1, "2026-02-28"},  // clamped, not rolled over
      {"2025-04-31", 0, "2025-04-30"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(addYears(c.day, c.n), c.want) << c.day << " + " << c.n << " years";
  }
}

// The result is `to` minus `from`, so an earlier `to` gives -1. Spring forward changes no count
// because days are whole UTC days.
TEST(CalendarTest, DaysBetween) {
  EXPECT_EQ(daysBetween("2025-06-12", "2025-06-12"), 0);
  EXPECT_EQ(daysBetween("2025-03-01", "2025-02-28"), -1);
  EXPECT_EQ(daysBetween("2024-02-28", "2024-03-01"), 2);
  EXPECT_EQ(daysBetween("2025-01-01", "2026-01-01"), 365);
  EXPECT_EQ(daysBetween("2025-03-08", "2025-03-10"), 2);  // across spring forward
  EXPECT_EQ(daysBetween("2025-02-28", "2025-02-30"), 2);  // rolled over to March 2
}

// New York is UTC-4 in daylight time and UTC-5 in standard time. In fall, 05:30Z minus four and
// 06:30Z minus five both show 1:30. In spring, 06:59Z minus five is 1:59 and 07:00Z minus four is
// 3:00, so local 2:00 to 2:59 never appears.
TEST(CalendarTest, LocalClockInNewYork) {
  const struct {
    const char* instant;
    const char* date;
    int dow, hour, minute;
  } cases[] = {
      // 03:30 UTC on a Saturday is still Friday evening in New York.
      {"2025-07-12T03:30:00.000Z", "2025-07-11", 5, 23, 30},  // daylight time, UTC-4
      {"2025-01-11T03:30:00.000Z", "2025-01-10", 5, 22, 30},  // standard time, UTC-5
      // Local midnight is hour 0, never 24.
      {"2025-07-12T04:00:00.000Z", "2025-07-12", 6, 0, 0},
      {"2025-01-11T05:00:00.000Z", "2025-01-11", 6, 0, 0},
      // Seconds are dropped, not rounded.
      {"2025-01-11T04:59:59.999Z", "2025-01-10", 5, 23, 59},
      // Around the spring-forward change (2025-03-09 02:00 local).
      {"2025-03-09T06:59:00.000Z", "2025-03-09", 0, 1, 59},
      {"2025-03-09T07:00:00.000Z", "2025-03-09", 0, 3, 0},
      // Around the fall-back change (2025-11-02 02:00 local happens twice).
      {"2025-11-02T05:30:00.000Z", "2025-11-02", 0, 1, 30},
      {"2025-11-02T06:30:00.000Z", "2025-11-02", 0, 1, 30},
      {"2026-06-12T13:05:00.000Z", "2026-06-12", 5, 9, 5},
  };
  for (const auto& c : cases) {
    auto clock = localClock(c.instant, "America/New_York");
    // ASSERT ends the test at the first missing clock, so the field checks never read an empty
    // Result.
    ASSERT_TRUE(clock.has_value()) << c.instant;
    EXPECT_EQ(clock->date, c.date) << c.instant;
    EXPECT_EQ(clock->dow, c.dow) << c.instant;
    EXPECT_EQ(clock->hour, c.hour) << c.instant;
    EXPECT_EQ(clock->minute, c.minute) << c.instant;
  }
}

// Tokyo at UTC+9 turns 15:00Z on December 31 into midnight of Thursday in the new year. Kolkata's
// half-hour offset gives 13:05 + 5:30 = 18:35.
TEST(CalendarTest, LocalClockInOtherZones) {
  auto tokyo = localClock("2025-12-31T15:00:00.000Z", "Asia/Tokyo");
  ASSERT_TRUE(tokyo.has_value());
  EXPECT_EQ(tokyo->date, "2026-01-01");
  EXPECT_EQ(tokyo->dow, 4);
  EXPECT_EQ(tokyo->hour, 0);

  auto kolkata = localClock("2025-06-12T13:05:00Z", "Asia/Kolkata");  // UTC+5:30
  ASSERT_TRUE(kolkata.has_value());
  EXPECT_EQ(kolkata->hour, 18);
  EXPECT_EQ(kolkata->minute, 35);

  auto utc = localClock("2025-06-12T13:05:00Z", "UTC");
  ASSERT_TRUE(utc.has_value());
  EXPECT_EQ(utc->hour, 13);
}

TEST(CalendarTest, LocalClockFailsWithoutFallingBack) {
  // Every name here fails the zone lookup: an empty one, one with a space instead of an
  // underscore, and a relative path. The zone is checked first, so the code is kNotFound. A good
  // zone with an unreadable instant gives kInvalidArgument.
  for (const char* zone : {"Mars/Olympus_Mons", "", "America/New York", "../etc/passwd"}) {
    auto clock = localClock("2025-06-12T13:05:00.000Z", zone);
    ASSERT_FALSE(clock.has_value()) << zone;
    EXPECT_EQ(clock.error().code, ErrorCode::kNotFound) << zone;
    EXPECT_FALSE(isKnownZone(zone)) << zone;
  }
  auto bad_instant = localClock("yesterday", "America/New_York");
  ASSERT_FALSE(bad_instant.has_value());
  EXPECT_EQ(bad_instant.error().code, ErrorCode::kInvalidArgument);

  EXPECT_TRUE(isKnownZone("America/New_York"));
  EXPECT_TRUE(isKnownZone("Europe/Berlin"));
}

TEST(CalendarTest, ParseInstantReadsTheIsoForms) {
  // This value is 47,100,000 ms, or 13 hours 5 minutes, after 1781222400000, the UTC midnight that
  // the date-only case expects.
  const int64_t noon = 1781269500000;  // 2026-06-12T13:05:00.000Z
  const struct {
    const char* text;
    int64_t want;
  } cases[] = {
      {"2026-06-12T13:05:00.000Z", noon},
      {"2026-06-12T13:05:00Z", noon},
      {"2026-06-12T13:05Z", noon},
      {"2026-06-12T13:05:00.5Z", noon + 500},
      {"2026-06-12T13:05:00.12Z", noon + 120},
      {"2026-06-12T13:05:00.123456Z", noon + 123},  // truncated to milliseconds
      {"2026-06-12T15:05:00.000+02:00", noon},
      {"2026-06-12T08:05:00-05:00", noon},
      {"2026-06-12T15:05:00+0200", noon},
      {"2026-06-12t13:05:00z", noon},
      {"2026-06-11T24:00:00.000Z", 1781222400000},  // end of day: next midnight
      {"2026-06-12", 1781222400000},   // UTC midnight
      {"1970-01-01T00:00:00.000Z", 0},
      {"1969-12-31T23:59:59.999Z", -1},
      {"2024-02-29T00:00:00Z", 1709164800000},
  };
  // Offsets are subtracted, so 15:05+02:00 and 08:05-05:00 both equal 13:05Z. The 24:00 case on
  // June 11 equals midnight of June 12.
  for (const auto& c : cases) {
    auto ms = parseInstant(c.text);
    ASSERT_TRUE(ms.has_value()) << c.text;
    EXPECT_EQ(*ms, c.want) << c.text;
  }
}

TEST(CalendarTest, ParseInstantRejectsEverythingElse) {
  // These are rejected: a time without a zone, a space in place of T, 2025-02-29 in a common year,
  // a point with no fraction digits, an offset without minutes, a one-digit month, a two-digit
  // year, 24:00:01, and a leading space that digits(4) cannot read.
  for (const char* text : {"", "yesterday", "2026-06-12T13:05:00",  // no zone: local time
                           "2026-06-12 13:05:00Z", "2026-13-01", "2025-02-29",
                           "2026-06-31T00:00:00Z", "2026-06-12T25:00:00Z",
                           "2026-06-12T13:60:00Z", "2026-06-12T13:05:00.Z",
                           "2026-06-12T13:05:00.000Zjunk", "2026-6-12", "26-06-12",
                           "2026-06-12T13:05:00+02", "2026-06-12T24:00:01Z",
                           " 2026-06-12"}) {
    auto ms = parseInstant(text);
    ASSERT_FALSE(ms.has_value()) << text;
    EXPECT_EQ(ms.error().code, ErrorCode::kInvalidArgument) << text;
  }
}

TEST(CalendarTest, FormatInstant) {
  // -1 ms lands on the last millisecond of 1969 because the day is floored. The loop checks that
  // parsing and then formatting returns the same text for the canonical form.
  EXPECT_EQ(formatInstant(1781269500000), "2026-06-12T13:05:00.000Z");
  EXPECT_EQ(formatInstant(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(formatInstant(-1), "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(formatInstant(1709164800007), "2024-02-29T00:00:00.007Z");
  for (const char* text : {"2026-06-12T13:05:00.000Z", "2000-02-29T23:59:59.999Z"}) {
    EXPECT_EQ(formatInstant(*parseInstant(text)), text);
  }
}

TEST(CalendarTest, Formatters) {
  // The rolled-over 2025-02-30 prints as Sunday, March 2, and the clock cases cover both twelve
  // o'clock edges.
  EXPECT_EQ(formatLongDate("2025-03-05"), "Wednesday, March 5, 2025");
  EXPECT_EQ(formatDate("2025-03-05"), "March 5, 2025");
  EXPECT_EQ(formatLongDate("2024-02-29"), "Thursday, February 29, 2024");
  EXPECT_EQ(formatLongDate("2025-02-30"), "Sunday, March 2, 2025");  // rolled over
  EXPECT_EQ(formatDate("2025-12-31"), "December 31, 2025");

  const struct {
    int hour, minute;
    const char* want;
  } clocks[] = {
      {0, 5, "12:05 AM"}, {9, 5, "9:05 AM"},   {11, 59, "11:59 AM"},
      {12, 0, "12:00 PM"}, {13, 7, "1:07 PM"}, {23, 59, "11:59 PM"},
  };
  for (const auto& c : clocks) {
    EXPECT_EQ(formatClock12(c.hour, c.minute), c.want) << c.hour << ":" << c.minute;
  }
}

TEST(CalendarTest, NextBusinessDay) {
  // 2025-06-09 is a Monday; 2025-06-13 a Friday.
  const struct {
    const char* day;
    int dow, hour;
    const char* want;
  } cases[] = {
      {"2025-06-09", 1, 0, "2025-06-09"},   // Monday before 9: same day
      {"2025-06-09", 1, 9, "2025-06-10"},   // Monday from 9: next day
      {"2025-06-12", 4, 23, "2025-06-13"},  // Thursday late: Friday
      {"2025-06-13", 5, 8, "2025-06-13"},   // Friday 8:59: that Friday
      {"2025-06-13", 5, 9, "2025-06-16"},   // Friday 9:00: the Monday after
      {"2025-06-14", 6, 3, "2025-06-16"},   // Saturday: Monday
      {"2025-06-15", 0, 7, "2025-06-16"},   // Sunday early: Monday
      {"2025-06-15", 0, 23, "2025-06-16"},
      {"2025-10-31", 5, 17, "2025-11-03"},  // across a month end
  };
  // Each case passes the weekday of its day by hand. On weekdays 9:00 is the cut-off, weekends go
  // to Monday at any hour, and Friday October 31 at 17 moves three days across the month end.
  for (const auto& c : cases) {
    EXPECT_EQ(nextBusinessDay(c.day, c.dow, c.hour), c.want)
        << c.day << " dow " << c.dow << " hour " << c.hour;
  }
}

TEST(CalendarTest, WeekdayTable) {
  // Indices 0 and 6 pin the table to the Sunday-first numbering that LocalClock::dow uses.
  EXPECT_STREQ(kWeekdayNames[0], "sunday");
  EXPECT_STREQ(kWeekdayNames[6], "saturday");
}

}  // namespace
}  // namespace calvero
