// Days and instants. Day arithmetic works on UTC midnights of the proleptic
// Gregorian calendar, so daylight-saving changes never move a day; only
// LocalClock consults the time-zone database (the system's IANA rules).
//
// A day is a text "YYYY-MM-DD"; an instant is an ISO-8601 UTC text such as
// "2026-06-12T13:05:00.000Z". The day operations do not validate: a day of
// month past its month's end rolls over into the next month (2025-02-30 is
// March 2, 2025), except in addYears, which clamps. All functions are pure and
// thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace calvero {

struct DayParts {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // day of month
};

// The firm's view of an instant.
struct LocalClock {
  std::string date;  // day text in the zone
  int dow = 0;       // 0 Sunday … 6 Saturday
  int hour = 0;      // 0 to 23
  int minute = 0;    // 0 to 59
};

// "sunday" … "saturday", the shared weekday table.
extern const char* const kWeekdayNames[7];

std::string makeDay(int year, int month, int day);
DayParts splitDay(std::string_view day);
std::string addDays(std::string_view day, int64_t n);
std::string addYears(std::string_view day, int n);
int64_t daysBetween(std::string_view from, std::string_view to);

// Fails when the zone is not in the time-zone database or the instant cannot
// be read; never falls back to another zone.
Result<LocalClock> localClock(std::string_view instant, std::string_view zone);

// True when `zone` names a zone of the system's time-zone database.
bool isKnownZone(std::string_view zone);

// Milliseconds since 1970 of an instant text, or an error.
Result<int64_t> parseInstant(std::string_view instant);
// "2026-06-12T13:05:00.000Z" from milliseconds since 1970.
std::string formatInstant(int64_t millis);

std::string formatLongDate(std::string_view day);   // Wednesday, March 5, 2025
std::string formatDate(std::string_view day);       // March 5, 2025
std::string formatClock12(int hour, int minute);    // 9:05 AM
std::string nextBusinessDay(std::string_view day, int dow, int hour);

}  // namespace calvero
