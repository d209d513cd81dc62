/*
 * Turns a matter's candidate deadlines into all-day calendar events and writes them as an
 * iCalendar file with libical. deadlineEntries makes one entry per deadline, with a stable uid,
 * summary and description. CalendarLedger::record compares those entries with what earlier files
 * carried, so that a changed event gets a higher sequence and a deadline that disappeared is sent
 * once more as cancelled, then forgotten. The ledger is kept between calls through toJson and
 * fromJson. writeCalendarFile renders the events record returns, and the two name functions give
 * the file names.
 */
#include "export/deadline_calendar.h"

#include <libical/ical.h>

#include <algorithm>
#include <memory>
#include <set>

#include "build_config.h"
#include "core/base/text.h"
#include "core/intake/calendar.h"
#include "core/records/labels.h"
#include "export/bundles.h"
#include "export/digest.h"

namespace calvero {
namespace {

// The reminders: a week ahead, and a day ahead for a deadline
// that is under two weeks away when it is written out.
constexpr int kWeekReminder = 7;
constexpr int kDayReminder = 1;
constexpr int kNearDays = 14;
// A reminder goes off at 9:00 on its day: an all-day event starts at
// midnight, so the trigger is the days before less 9 hours.
constexpr int kReminderHour = 9;

// Ids are percent-encoded, keeping only "-", "_" and ".", before being joined into a uid.
std::string uidPart(std::string_view id) { return text::percentEncode(id, "-_."); }

// The client's surname as the matter's title begins with it, unless the
// title knows no name ("caller — …").
std::string surnameOf(const Matter& matter) {
  // The client's name, when known, wins: its last non-empty word, so "Ana  Ortega" gives "Ortega"
  // after the spaces collapse. Otherwise it is the title before " — ", as in "Ortega — slip and
  // fall"; a title beginning "caller" gives no surname.
  if (matter.facts.clientName) {
    const std::string name = text::collapseSpaces(*matter.facts.clientName);
    const auto words = text::split(name, ' ');
    for (auto it = words.rbegin(); it != words.rend(); ++it) {
      if (!it->empty()) return std::string(*it);
    }
  }
  const std::string head = matter.title.substr(0, matter.title.find(" \u2014 "));
  return head == "caller" ? "" : head;
}

const TranscriptLine* lineNumbered(const Matter& matter, int n) {
  for (const Intake& intake : matter.intakes) {
    for (const TranscriptLine& line : intake.lines) {
      if (line.n == n) return &line;
    }
  }
  return nullptr;
}

// The description warns that the date is a candidate, names the matter, basis and rule, then
// quotes each source transcript line by number. A number that matches no line appears as "Line n"
// alone.
std::string descriptionOf(const Matter& matter, const Deadline& deadline) {
  std::string out = "Candidate date for the attorney to verify against the facts, tolling and the "
                    "governing law; not legal advice.\n";
  out += "Matter: " + matter.no + ", " + matter.title + "\n";
  out += "Basis: " + deadline.basis + ".\n";
  out += "Rule: " + deadline.rule + ".\n";
  if (!deadline.sourceLine.empty()) out += "From the call:\n";
  for (int n : deadline.sourceLine) {
    const TranscriptLine* line = lineNumbered(matter, n);
    out += "Line " + std::to_string(n);
    if (line) out += " (" + std::string(speakerLabel(line->speaker)) + "): \u201C" + line->text + "\u201D";
    out += "\n";
  }
  // There is always at least the Rule line's newline here, so this removes only the trailing line
  // end.
  out.pop_back();  // the last line's end
  return text::sanitizeUtf8(out);
}

std::vector<int> remindersFor(std::string_view due, std::string_view since) {
  if (since.empty()) return {};
  const int64_t ahead = daysBetween(since, due);
  std::vector<int> days;
  if (ahead >= kWeekReminder) days.push_back(kWeekReminder);
  // Day counts from the moment the event was first written out (`since`) to the due day. At 20
  // days only the week reminder is set, at 10 days both, at 3 days only the day reminder, and at 0
  // or fewer none. With no `since`, there are no reminders.
  if (ahead >= kDayReminder && ahead < kNearDays) days.push_back(kDayReminder);
  return days;
}

// The digest covers the day, summary and description, so a change in any of them makes record()
// issue a new version.
Result<std::string> digestOf(const DeadlineEntry& e) {
  return sha256Hex(e.due + "\n" + e.summary + "\n" + e.description);
}

bool olderThan(std::string_view day, std::string_view today, int days) {
  return !day.empty() && daysBetween(day, today) > days;
}

}  // namespace

// The uid uses the deadline's and the matter's ids, not the date, so a moved deadline updates the
// same calendar event instead of adding one.
std::string deadlineUid(const Matter& matter, const Deadline& deadline) {
  return uidPart(deadline.id) + "." + uidPart(matter.id) + "@" + build::kAppId;
}

// Each summary reads "Verify: {title} — {no}", with the surname after it when there is one.
std::vector<DeadlineEntry> deadlineEntries(const Matter& matter) {
  std::vector<DeadlineEntry> entries;
  const std::string surname = surnameOf(matter);
  for (const Deadline& d : matter.deadlines) {
    std::string summary = "Verify: " + d.title + " \u2014 " + matter.no;
    if (!surname.empty()) summary += " " + surname;
    // The day in its normal form: day arithmetic rolls a day past its month's end over.
    entries.push_back(DeadlineEntry{deadlineUid(matter, d), matter.id, addDays(d.due, 0),
                                    text::sanitizeUtf8(summary), descriptionOf(matter, d)});
  }
  return entries;
}

// Only matters whose status is a pipeline status get their deadlines calendared.
bool calendarsDeadlines(const Matter& matter) { return isPipelineStatus(matter.status); }

// The ledger.

CalendarLedger CalendarLedger::fromJson(const Json& stored) {
  CalendarLedger ledger;
  // Stored data of the wrong shape gives an empty ledger rather than an error.
  if (!stored.is_object()) return ledger;
  const auto events = stored.find("events");
  if (events == stored.end() || !events->is_object()) return ledger;
  for (const auto& [uid, e] : events->items()) {
    if (!e.is_object()) continue;
    Entry entry;
    const auto text = [&](const char* key, std::string& out) {
      const auto it = e.find(key);
      if (it == e.end() || !it->is_string()) return false;
      out = it->get<std::string>();
      return true;
    };
    const auto seq = e.find("sequence");
    // An event missing any required string field or an integer sequence is skipped. "digest" and
    // "since" are optional, and "cancelled" counts only when it is exactly true.
    if (!text("matter", entry.matter_id) || !text("due", entry.due) || !text("summary", entry.summary) ||
        !text("stamp", entry.stamp) || seq == e.end() || !seq->is_number_integer()) {
      continue;
    }
    text("digest", entry.digest);
    text("since", entry.since);
    entry.sequence = seq->get<int>();
    const auto cancelled = e.find("cancelled");
    entry.cancelled = cancelled != e.end() && *cancelled == Json(true);
    ledger.entries_.emplace(uid, std::move(entry));
  }
  return ledger;
}

Json CalendarLedger::toJson() const {
  Json events = Json::object();
  for (const auto& [uid, e] : entries_) {
    Json j = Json::object();
    j["matter"] = e.matter_id;
    j["due"] = e.due;
    j["summary"] = e.summary;
    j["digest"] = e.digest;
    j["sequence"] = e.sequence;
    j["stamp"] = e.stamp;
    j["since"] = e.since;
    // "digest" and "since" are always written, even empty; "cancelled" only when true.
    if (e.cancelled) j["cancelled"] = true;
    events[uid] = std::move(j);
  }
  Json out = Json::object();
  out["version"] = 1;
  out["events"] = std::move(events);
  return out;
}

std::vector<CalendarEvent> CalendarLedger::record(const std::vector<DeadlineEntry>& current,
                                                  const std::optional<std::string>& matter_id,
                                                  std::string_view now, std::string_view today) {
  // With no matter id, every ledger entry is in scope; otherwise only that matter's entries can be
  // cancelled here.
  const auto in_scope = [&](const Entry& e) { return !matter_id || e.matter_id == *matter_id; };
  std::vector<CalendarEvent> events;
  std::set<std::string> present;
  for (const DeadlineEntry& d : current) {
    if (!present.insert(d.uid).second) continue;  // the same deadline twice: written once
    auto digest = digestOf(d);
    // When the digest cannot be computed, the text it would cover serves as the fingerprint, so
    // changes are still detected.
    const std::string fingerprint = digest ? *digest : d.due + "\n" + d.summary + "\n" + d.description;
    const auto [it, added] = entries_.try_emplace(
        d.uid, Entry{d.matter_id, d.due, d.summary, fingerprint, 0, std::string(now), std::string(today), false});
    Entry& e = it->second;
    // A known uid is rewritten, with its sequence raised by one, when it had been cancelled or its
    // fingerprint changed. Its `since` then restarts at today, which resets its reminders. An
    // unchanged entry keeps its sequence and stamp, so the same event is rewritten identically.
    if (!added && (e.cancelled || e.digest != fingerprint)) {
      e = Entry{d.matter_id, d.due, d.summary, fingerprint, e.sequence + 1, std::string(now),
                std::string(today), false};
    }
    events.push_back(CalendarEvent{d.uid, d.due, d.summary, d.description, e.sequence, e.stamp, false,
                                   remindersFor(d.due, e.since)});
  }
  // Entries in scope that are no longer current are cancelled once: sequence raised, stamp and
  // `since` set to now, digest cleared. They keep being sent as cancelled until kCancelledKeptDays
  // have passed since, and are then erased and no longer sent.
  for (auto it = entries_.begin(); it != entries_.end();) {
    Entry& e = it->second;
    if (!in_scope(e) || present.count(it->first)) {
      ++it;
      continue;
    }
    if (!e.cancelled) {
      e.cancelled = true;
      e.sequence += 1;
      e.stamp = std::string(now);
      e.since = std::string(today);
      e.digest.clear();
    } else if (olderThan(e.since, today, kCancelledKeptDays)) {
      it = entries_.erase(it);  // long enough in the files: forgotten
      continue;
    }
    events.push_back(CalendarEvent{it->first, e.due, e.summary, "", e.sequence, e.stamp, true, {}});
    ++it;
  }
  // The order is by due day, with ties broken by uid, so the file's event order does not depend on
  // the ledger's iteration.
  std::sort(events.begin(), events.end(), [](const CalendarEvent& a, const CalendarEvent& b) {
    return a.due != b.due ? a.due < b.due : a.uid < b.uid;
  });
  return events;
}

// The file.

namespace {

struct ComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

icaltimetype dateOf(std::string_view day) {
  const DayParts parts = splitDay(day);
  icaltimetype t = icaltime_null_date();
  t.year = parts.year;
  t.month = parts.month;
  t.day = parts.day;
  return t;
}

Result<icaltimetype> utcTimeOf(std::string_view instant) {
  auto ms = parseInstant(instant);
  if (!ms) return ms.error();
  const time_t seconds = static_cast<time_t>(*ms / 1000);
  // The instant's milliseconds are dropped: the stamp has whole-second precision.
  return icaltime_from_timet_with_zone(seconds, 0, icaltimezone_get_utc_timezone());
}

void addText(icalcomponent* c, icalproperty* p) { icalcomponent_add_property(c, p); }

icalcomponent* reminder(const CalendarEvent& e, int days_before) {
  icalcomponent* alarm = icalcomponent_new(ICAL_VALARM_COMPONENT);
  addText(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
  icaltriggertype trigger{};
  trigger.time = icaltime_null_time();
  // An all-day event starts at midnight, so 7 days before gives -(168 - 9) hours, which is 9:00 a
  // week earlier, and 1 day before gives -15 hours, which is 9:00 the previous day.
  trigger.duration = icaldurationtype_from_int(-(days_before * 24 - kReminderHour) * 3600);
  addText(alarm, icalproperty_new_trigger(trigger));
  const std::string when = days_before == 1 ? "tomorrow" : "in " + std::to_string(days_before) + " days";
  addText(alarm, icalproperty_new_description((e.summary + " (due " + when + ")").c_str()));
  return alarm;
}

Result<Component> eventOf(const CalendarEvent& e) {
  auto stamp = utcTimeOf(e.stamp);
  if (!stamp) return stamp.error();
  Component event(icalcomponent_new(ICAL_VEVENT_COMPONENT));
  icalcomponent* v = event.get();
  addText(v, icalproperty_new_uid(e.uid.c_str()));
  addText(v, icalproperty_new_dtstamp(*stamp));
  addText(v, icalproperty_new_lastmodified(*stamp));
  addText(v, icalproperty_new_sequence(e.sequence));
  addText(v, icalproperty_new_dtstart(dateOf(e.due)));
  // iCalendar's DTEND is exclusive, so a one-day event ends on the next day.
  addText(v, icalproperty_new_dtend(dateOf(addDays(e.due, 1))));
  addText(v, icalproperty_new_summary(e.summary.c_str()));
  if (!e.description.empty()) addText(v, icalproperty_new_description(e.description.c_str()));
  addText(v, icalproperty_new_categories("Calvero"));
  // Events stay tentative while they are current candidates. Transparent means the day is not
  // shown as busy.
  addText(v, icalproperty_new_status(e.cancelled ? ICAL_STATUS_CANCELLED : ICAL_STATUS_TENTATIVE));
  addText(v, icalproperty_new_transp(ICAL_TRANSP_TRANSPARENT));
  // The calendar takes ownership of each alarm component added to it.
  for (int days : e.reminder_days) icalcomponent_add_component(v, reminder(e, days));
  return event;
}

}  // namespace

Result<std::string> writeCalendarFile(const std::vector<CalendarEvent>& events,
                                      std::string_view calendar_name) {
  Component calendar(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
  icalcomponent* cal = calendar.get();
  // The PRODID carries the build's version string.
  const std::string prodid = std::string("-//Veltrix//Calvero ") + build::kVersion + "//EN";
  addText(cal, icalproperty_new_prodid(prodid.c_str()));
  addText(cal, icalproperty_new_version("2.0"));
  addText(cal, icalproperty_new_calscale("GREGORIAN"));
  // X-WR-CALNAME is the non-standard property many calendar apps read as the calendar's display
  // name.
  icalproperty* name = icalproperty_new_x(text::sanitizeUtf8(calendar_name).c_str());
  icalproperty_set_x_name(name, "X-WR-CALNAME");
  addText(cal, name);
  for (const CalendarEvent& e : events) {
    auto event = eventOf(e);
    if (!event) return event.error();
    // Ownership moves to the calendar, which frees its events with it. An error on any event ends
    // the file with that error.
    icalcomponent_add_component(cal, event->release());
  }
  char* written = icalcomponent_as_ical_string_r(cal);
  // The returned string must be freed through libical's own free function, which is why it is
  // copied first.
  if (written == nullptr) return makeError(ErrorCode::kInternal, "the calendar file could not be written");
  std::string out(written);
  icalmemory_free_buffer(written);
  return out;
}

// Built like the matter bundle's name, with the title up to " — ", but with the calendar suffix.
// fileNameHead shortens the head so that the whole name still fits.
std::string matterCalendarFileName(const Matter& matter) {
  static constexpr std::string_view kSuffix = " \u2014 deadlines.ics";
  const std::string short_title = matter.title.substr(0, matter.title.find(" \u2014 "));
  return fileNameHead(matter.no + " " + short_title, kSuffix) + std::string(kSuffix);
}

std::string firmCalendarFileName(const Firm& firm) {
  static constexpr std::string_view kSuffix = " \u2014 deadlines.ics";
  return fileNameHead(firm.name, kSuffix) + std::string(kSuffix);
}

}  // namespace calvero
