// Candidate deadlines as an iCalendar file (RFC 5545), for the calendar
// application the lawyer already lives in.
//
// Each deadline of a matter becomes one all-day event on its due day:
// summary "Verify: {title} — {matter no} {surname}", a description with the
// basis, the rule, the transcript lines the trigger date came from and the
// words "Candidate date for the attorney to verify", and reminders 7 days
// before (and 1 day before when the deadline is under 14 days away). The
// event's UID is made of the deadline's id and the matter's id, so that
// importing a later file updates the event instead of adding a second one.
//
// A calendar application keeps what it imported, so a later file must also
// say what changed and what went away. CalendarLedger is the memory of what
// the files held (the workspace keeps it between exports):
// - every event carries the SEQUENCE of its current version; a deadline
//   whose day, summary or description changed gets the next SEQUENCE;
// - a deadline that is gone (its matter left the pipeline, or was rebuilt
//   without it) is written once more with STATUS:CANCELLED and the next
//   SEQUENCE, and stays in every following file for kCancelledKeptDays after
//   its cancellation, so that a calendar imported from any of them drops it;
// - DTSTAMP (and LAST-MODIFIED) is the instant at which the current version
//   was first written, and stays that instant in every later file: an
//   unchanged deadline is written byte for byte the same, so re-importing is
//   a no-op, while a changed one is newer by both SEQUENCE and DTSTAMP, the
//   two things calendar applications compare (RFC 5546, 2.1.5).
//
// The file is written with libical, which folds lines, escapes text values
// and ends lines with CRLF as RFC 5545 asks. Events carry DATE values (no
// time zone): an all-day event stays on its day in every zone. The events
// are "TENTATIVE" and "TRANSPARENT": a candidate date, not a booked hour.
//
// Pure apart from libical; thread-safe. The moment of writing comes in as
// an argument.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/records/records.h"

namespace calvero {

// One deadline as a calendar shows it.
struct DeadlineEntry {
  std::string uid;
  std::string matter_id;
  std::string due;  // day text
  std::string summary;
  std::string description;
};

// One event of a file, as CalendarLedger::record decides it.
struct CalendarEvent {
  std::string uid;
  std::string due;  // day text
  std::string summary;
  std::string description;  // empty for a cancelled event
  int sequence = 0;
  std::string stamp;  // instant text: DTSTAMP and LAST-MODIFIED
  bool cancelled = false;
  // Whole days before the due day at which a reminder goes off, at 9:00 in
  // the calendar's own time zone; none for a cancelled event.
  std::vector<int> reminder_days;
};

// How long a cancelled deadline stays in the files after its cancellation.
inline constexpr int kCancelledKeptDays = 90;

// "{deadline id}.{matter id}@{application id}", each id percent-encoded
// outside letters, digits, "-", "_" and ".", so that it is also a safe
// file name for calendar servers that store an event under its UID.
std::string deadlineUid(const Matter& matter, const Deadline& deadline);

// The matter's deadlines in stored order.
std::vector<DeadlineEntry> deadlineEntries(const Matter& matter);

// Whether a matter's deadlines belong in the calendar: its status is one of
// the pipeline ("new" to "engaged"). A matter referred out, declined or
// closed is no longer the firm's to calendar.
bool calendarsDeadlines(const Matter& matter);

// The memory of what calendar files held, kept as JSON in the workspace.
class CalendarLedger {
 public:
  // The stored form; what is not a ledger (absent, damaged) is an empty one,
  // and a damaged entry is skipped.
  static CalendarLedger fromJson(const Json& stored);
  Json toJson() const;

  // Brings the ledger up to date for one file written at `now` (an instant)
  // on the firm's day `today`, and returns that file's events, ordered by
  // day and UID. `current` holds every deadline of the file's scope as it
  // is now: every matter, or with `matter_id` that one matter. Remembered
  // deadlines of the scope missing from `current` are cancelled; cancelled
  // ones older than kCancelledKeptDays are forgotten.
  std::vector<CalendarEvent> record(const std::vector<DeadlineEntry>& current,
                                    const std::optional<std::string>& matter_id, std::string_view now,
                                    std::string_view today);

  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string matter_id;
    std::string due;
    std::string summary;
    std::string digest;  // of the day, summary and description
    int sequence = 0;
    std::string stamp;  // instant the version was first written
    std::string since;  // the firm's day then
    bool cancelled = false;
  };
  std::map<std::string, Entry> entries_;  // by uid
};

// The events as an iCalendar file (VCALENDAR 2.0, CRLF line ends, UTF-8),
// named `calendar_name` for applications that show it (X-WR-CALNAME).
Result<std::string> writeCalendarFile(const std::vector<CalendarEvent>& events,
                                      std::string_view calendar_name);

// "{no} {short title} — deadlines.ics" and "{firm name} — deadlines.ics",
// made safe as the bundles' names are.
std::string matterCalendarFileName(const Matter& matter);
std::string firmCalendarFileName(const Firm& firm);

}  // namespace calvero
