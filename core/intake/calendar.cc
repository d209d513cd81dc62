/*
 * Turns day texts and ISO-8601 instant texts into counts of days or milliseconds since 1970-01-01,
 * does all arithmetic on those counts, and turns the counts back into text. A day text goes
 * through splitDay, then epochDay, then partsOfEpochDay and makeDay, so a date that does not exist
 * comes out as a real one. parseInstant reads instant texts with InstantReader, and formatInstant
 * writes them. localClock is the only function that turns an instant into a zone's wall clock,
 * through the date/tz library. Nothing is kept between calls.
 */
#include "core/intake/calendar.h"

#include <date/date.h>
#include <date/tz.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace calvero {

// Uses the same numbering as weekdayOfEpochDay and LocalClock::dow: index 0 is Sunday and index 6
// is Saturday.
const char* const kWeekdayNames[7] = {"sunday",   "monday", "tuesday", "wednesday",
                                      "thursday", "friday", "saturday"};

namespace {

// Indexed by month minus one, so the month must be 1 to 12. formatDate normalizes its day first so
// the month stays in that range.
constexpr const char* kMonthTitles[12] = {"January", "February", "March",     "April",
                                          "May",     "June",     "July",      "August",
                                          "September", "October", "November", "December"};
constexpr const char* kWeekdayTitles[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                           "Thursday", "Friday", "Saturday"};

constexpr int64_t kMillisPerDay = 86'400'000;

// Rounds toward negative infinity, where C++ division truncates toward zero, so negative counts
// land on the earlier day. floorDiv(-1, 12) is -1, while -1 / 12 is 0.
int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 1970-01-01 of the given parts. Months and days outside their
// ranges carry into the neighbouring months and years, so 2025-02-30 lands on
// March 2 (callers rarely speak a date that does not exist, but date
// extraction can build one).
int64_t epochDay(int64_t year, int64_t month, int64_t day) {
  const int64_t month0 = month - 1;
  // Folds any month into a year and a month of 1 to 12. Month 0 gives month0 -1 and floorDiv -1,
  // so the year drops by one and m becomes 12. Month 13 becomes January of the next year.
  year += floorDiv(month0, 12);
  const int64_t m = month0 - floorDiv(month0, 12) * 12 + 1;
  const date::year_month_day first{date::year{static_cast<int>(year)},
                                   date::month{static_cast<unsigned>(m)}, date::day{1}};
  // The day is added as an offset from the first of the month instead of being passed to
  // date::day. This is what lets day 0, or day 30 of February, land before or after the month.
  return date::sys_days{first}.time_since_epoch().count() + (day - 1);
}

int64_t epochDay(const DayParts& p) { return epochDay(p.year, p.month, p.day); }

// Inverse of epochDay for in-range parts. date::year_month_day splits any sys_days count, negative
// ones included, into a proleptic Gregorian date.
DayParts partsOfEpochDay(int64_t days) {
  const date::year_month_day ymd{date::sys_days{date::days{days}}};
  return DayParts{static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                  static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

// 0 Sunday … 6 Saturday; 1970-01-01 was a Thursday.
int weekdayOfEpochDay(int64_t days) { return static_cast<int>(days + 4 - floorDiv(days + 4, 7) * 7); }

int daysInMonth(int year, int month) {
  // Month + 1 may be 13, which epochDay carries into January of the next year. So
  // daysInMonth(2024, 2) is 29 and daysInMonth(2025, 12) is 31.
  return static_cast<int>(epochDay(year, month + 1, 1) - epochDay(year, month, 1));
}

std::string twoDigits(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

// A whole number as a day text part; anything that is not one reads as 0.
int readNumber(std::string_view s) {
  int value = 0;
  const auto* end = s.data() + s.size();
  // from_chars accepts a leading minus but no plus sign or spaces. Trailing characters fail the
  // ptr check and read as 0, and so does an empty text.
  const auto [ptr, ec] = std::from_chars(s.data(), end, value);
  if (ec != std::errc() || ptr != end) return 0;
  return value;
}

// A cursor over an instant text for the ISO-8601 forms that a JavaScript
// Date reads.
class InstantReader {
 public:
  explicit InstantReader(std::string_view s) : s_(s) {}

  bool atEnd() const { return pos_ == s_.size(); }
  // Consumes the character only when it matches, so callers can try alternatives in a row, such as
  // 'T' and then 't'.
  bool take(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool peekDigit() const { return pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9'; }
  // Exactly `n` digits.
  bool digits(int n, int* out) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
      if (!peekDigit()) return false;
      v = v * 10 + (s_[pos_++] - '0');
    }
    *out = v;
    return true;
  }
  // One or more fraction digits as milliseconds (truncated past three).
  bool fraction(int* millis) {
    if (!peekDigit()) return false;
    int v = 0, count = 0;
    while (peekDigit()) {
      if (count < 3) v = v * 10 + (s_[pos_] - '0');
      ++count;
      ++pos_;
    }
    // Pads short fractions out to milliseconds. ".5" reads v 5 with count 1, and two
    // multiplications give 500. ".123456" keeps 123.
    for (; count < 3; ++count) v *= 10;
    *millis = v;
    return true;
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

Error unreadableInstant(std::string_view instant) {
  return makeError(ErrorCode::kInvalidArgument,
                   "not a readable instant: \"" + std::string(instant) + "\"");
}

Result<const date::time_zone*> findZone(std::string_view zone) {
  // date::locate_zone throws std::runtime_error for a name it cannot find. That exception becomes
  // kNotFound here, so callers get a Result instead.
  try {
    return date::locate_zone(zone);
  } catch (const std::runtime_error&) {
    return makeError(ErrorCode::kNotFound, "unknown time zone: \"" + std::string(zone) + "\"");
  }
}

}  // namespace

std::string makeDay(int year, int month, int day) {
  // The year is not padded; only the month and day always get two digits.
  return std::to_string(year) + "-" + twoDigits(month) + "-" + twoDigits(day);
}

// Splits on '-' into at most three numbers, and any field past the end of the text stays 0.
// "2025-03" gives day 0, which epochDay treats as the last day of February. A leading '-' acts as
// a separator, not a sign.
DayParts splitDay(std::string_view day) {
  DayParts parts;
  int* fields[3] = {&parts.year, &parts.month, &parts.day};
  size_t start = 0;
  for (int i = 0; i < 3 && start <= day.size(); ++i) {
    size_t end = day.find('-', start);
    if (end == std::string_view::npos) end = day.size();
    *fields[i] = readNumber(day.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string addDays(std::string_view day, int64_t n) {
  // Normalizes through the day count, so an impossible day rolls over before n is added:
  // 2025-02-30 plus 1 is 2025-03-03.
  const DayParts p = partsOfEpochDay(epochDay(splitDay(day)) + n);
  return makeDay(p.year, p.month, p.day);
}

std::string addYears(std::string_view day, int n) {
  const DayParts p = splitDay(day);
  const int year = p.year + n;
  // Clamps instead of rolling over. 2024-02-29 plus one year takes min(29, 28) and gives
  // 2025-02-28.
  return makeDay(year, p.month, std::min(p.day, daysInMonth(year, p.month)));
}

int64_t daysBetween(std::string_view from, std::string_view to) {
  // Positive when `to` is later. A rolled-over `to` such as 2025-02-30 counts as March 2.
  return epochDay(splitDay(to)) - epochDay(splitDay(from));
}

// Reads YYYY, YYYY-MM or YYYY-MM-DD. A time may follow: T, then HH:MM, optional :SS with an
// optional fraction, then a required Z or ±HH[:]MM. Parts that are missing keep month 1, day 1 and
// time 0, so a date alone is UTC midnight.
Result<int64_t> parseInstant(std::string_view instant) {
  InstantReader r(instant);
  int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0, millis = 0;
  if (!r.digits(4, &year)) return unreadableInstant(instant);
  if (r.take('-')) {
    if (!r.digits(2, &month)) return unreadableInstant(instant);
    if (r.take('-') && !r.digits(2, &day)) return unreadableInstant(instant);
  }
  int64_t offset_minutes = 0;
  if (r.take('T') || r.take('t')) {
    if (!r.digits(2, &hour) || !r.take(':') || !r.digits(2, &minute)) {
      return unreadableInstant(instant);
    }
    if (r.take(':')) {
      if (!r.digits(2, &second)) return unreadableInstant(instant);
      if (r.take('.') && !r.fraction(&millis)) return unreadableInstant(instant);
    }
    // A time without a zone would be the reader's local time; the core has
    // none, so only "Z" and numeric offsets are accepted.
    if (!r.take('Z') && !r.take('z')) {
      const bool plus = r.take('+');
      if (!plus && !r.take('-')) return unreadableInstant(instant);
      int oh = 0, om = 0;
      if (!r.digits(2, &oh)) return unreadableInstant(instant);
      r.take(':');  // "+02:00" and "+0200" alike
      if (!r.digits(2, &om) || oh > 23 || om > 59) return unreadableInstant(instant);
      // The offset is local time minus UTC, so it is subtracted below: 15:05+02:00 becomes 13:05
      // UTC.
      offset_minutes = (plus ? 1 : -1) * (oh * 60 + om);
    }
  }
  // The month is range-checked before daysInMonth runs, so the day check only ever sees months 1
  // to 12. A month of 13 would otherwise be carried into the next year and checked against
  // January.
  if (!r.atEnd() || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) ||
      hour > 24 || minute > 59 || second > 59 ||
      // 24:00 is the end of the day, the next day's midnight.
      (hour == 24 && (minute != 0 || second != 0 || millis != 0))) {
    return unreadableInstant(instant);
  }
  // A 24:00 time adds 86,400 seconds here, and that is how it reaches the next day. Days before
  // 1970 give negative sums.
  const int64_t seconds = epochDay(year, month, day) * 86'400 + hour * 3'600 + minute * 60 +
                          second - offset_minutes * 60;
  return seconds * 1000 + millis;
}

std::string formatInstant(int64_t millis) {
  // floorDiv keeps in_day between 0 and 86,399,999 even for negative input. -1 gives day -1 and
  // in_day 86,399,999, which prints as 1969-12-31T23:59:59.999Z.
  const int64_t days = floorDiv(millis, kMillisPerDay);
  const int64_t in_day = millis - days * kMillisPerDay;
  const DayParts p = partsOfEpochDay(days);
  char buf[64];
  // Years beyond four digits take the expanded six-digit form with a sign.
  if (p.year >= 0 && p.year <= 9999) {
    std::snprintf(buf, sizeof buf, "%04d", p.year);
  } else {
    // Year 10000 prints as +010000, and year -1 prints as -000001.
    std::snprintf(buf, sizeof buf, "%c%06d", p.year < 0 ? '-' : '+', p.year < 0 ? -p.year : p.year);
  }
  std::string out = buf;
  std::snprintf(buf, sizeof buf, "-%02d-%02dT%02d:%02d:%02d.%03dZ", p.month, p.day,
                static_cast<int>(in_day / 3'600'000), static_cast<int>(in_day / 60'000 % 60),
                static_cast<int>(in_day / 1000 % 60), static_cast<int>(in_day % 1000));
  return out + buf;
}

bool isKnownZone(std::string_view zone) { return findZone(zone).has_value(); }

Result<LocalClock> localClock(std::string_view instant, std::string_view zone) {
  auto tz = findZone(zone);
  // The zone is checked first, so a call with both a bad zone and a bad instant reports kNotFound.
  if (!tz) return tz.error();
  auto millis = parseInstant(instant);
  if (!millis) return millis.error();
  using std::chrono::milliseconds;
  const date::sys_time<milliseconds> utc{milliseconds{*millis}};
  // to_local applies the offset in force at that UTC instant. Around a fall-back change, two
  // instants can therefore give the same wall time.
  const auto local = (*tz)->to_local(utc);
  const auto local_day = date::floor<date::days>(local);
  // local is never before local_day, so the cast drops seconds and milliseconds instead of
  // rounding them.
  const auto minutes =
      std::chrono::duration_cast<std::chrono::minutes>(local - local_day).count();
  const int64_t day_number = local_day.time_since_epoch().count();
  const DayParts p = partsOfEpochDay(day_number);
  return LocalClock{makeDay(p.year, p.month, p.day), weekdayOfEpochDay(day_number),
                    static_cast<int>(minutes / 60 % 24), static_cast<int>(minutes % 60)};
}

std::string formatDate(std::string_view day) {
  // The round trip through the day count turns 2025-02-30 into March 2 and keeps p.month within 1
  // to 12 for the table index.
  const DayParts p = partsOfEpochDay(epochDay(splitDay(day)));
  return std::string(kMonthTitles[p.month - 1]) + " " + std::to_string(p.day) + ", " +
         std::to_string(p.year);
}

std::string formatLongDate(std::string_view day) {
  const int64_t days = epochDay(splitDay(day));
  // The weekday comes from the same normalized day count, so it matches the rolled-over date that
  // formatDate prints.
  return std::string(kWeekdayTitles[weekdayOfEpochDay(days)]) + ", " + formatDate(day);
}

std::string formatClock12(int hour, int minute) {
  // Hours 0 and 12 both show as 12, and hours below 12 are AM. So 0:05 is 12:05 AM and 12:00 is
  // 12:00 PM.
  const int h12 = hour % 12 == 0 ? 12 : hour % 12;
  return std::to_string(h12) + ":" + twoDigits(minute) + (hour < 12 ? " AM" : " PM");
}

// dow must be the weekday of `day`, 0 Sunday to 6 Saturday, and neither dow nor hour is checked
// against the day. A weekday before 9 keeps the day. Any other case walks forward to the next
// Monday to Friday; from Friday at 9 that takes three steps.
std::string nextBusinessDay(std::string_view day, int dow, int hour) {
  auto isWeekday = [](int d) { return d >= 1 && d <= 5; };
  if (isWeekday(dow) && hour < 9) return std::string(day);
  int steps = 0;
  do {
    ++steps;
    dow = (dow + 1) % 7;
  } while (!isWeekday(dow));
  return addDays(day, steps);
}

}  // namespace calvero
