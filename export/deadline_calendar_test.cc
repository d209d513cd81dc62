/*
 * Checks the deadline calendar export from matter to file. A fixture matter with one deadline and
 * a two-line transcript drives the entry tests. Small hand-made entries drive the ledger tests,
 * where each successive record call on one ledger stands for a later export, so the order of the
 * calls is the scenario. The file tests write events with writeCalendarFile and parse them back
 * with libical, checking line form, properties, alarms and cancellation.
 */
#include "export/deadline_calendar.h"

#include <gtest/gtest.h>
#include <libical/ical.h>

#include <map>
#include <string>
#include <vector>

#include "core/base/text.h"

namespace calvero {
namespace {

Matter ortega() {
  Matter m;
  m.id = "m_call-1_abc";
  m.firmId = "firm-1";
  m.no = "CV-2026-0019";
  m.title = "Ortega \u2014 slip and fall, Doral";
  m.status = "engaged";
  m.facts.clientName = "Maria  Elena Ortega";
  Intake intake;
  intake.lines = {{"agent", "What happened?", std::nullopt, 1},
                  {"caller", "I fell at the store on March 3, a wet floor, no sign.", 4.0, 2}};
  m.intakes = {intake};
  Deadline d;
  d.id = "fl-negligence-2y:2026-03-03";
  d.title = "Negligence limitations period (2 years)";
  d.due = "2028-03-03";
  d.basis = "2 years from the incident date (March 3, 2026)";
  d.rule = "\u00A7 95.11(5)(a), Fla. Stat.; two years";
  d.ruleId = "fl-negligence-2y";
  d.sourceLine = {2};
  m.deadlines = {d};
  return m;
}

// --- What a deadline looks like in a calendar.

TEST(DeadlineEntries, SummaryDescriptionAndUid) {
  const auto entries = deadlineEntries(ortega());
  ASSERT_EQ(entries.size(), 1u);
  const DeadlineEntry& e = entries[0];
  EXPECT_EQ(e.summary, "Verify: Negligence limitations period (2 years) \u2014 CV-2026-0019 Ortega");
  // The ':' in the deadline id is percent-encoded as %3A, while '-', '_' and '.' stay as they are,
  // following the header's rule for UIDs.
  EXPECT_EQ(e.uid, "fl-negligence-2y%3A2026-03-03.m_call-1_abc@org.veltrix.calvero");
  EXPECT_EQ(e.matter_id, "m_call-1_abc");
  EXPECT_EQ(e.due, "2028-03-03");
  // The description capitalises the speaker of the quoted line and ends basis and rule with a
  // period, which the fixture gives without one.
  EXPECT_EQ(e.description,
            "Candidate date for the attorney to verify against the facts, tolling and the governing law; "
            "not legal advice.\n"
            "Matter: CV-2026-0019, Ortega \u2014 slip and fall, Doral\n"
            "Basis: 2 years from the incident date (March 3, 2026).\n"
            "Rule: \u00A7 95.11(5)(a), Fla. Stat.; two years.\n"
            "From the call:\n"
            "Line 2 (Caller): \u201CI fell at the store on March 3, a wet floor, no sign.\u201D");
}

TEST(DeadlineEntries, SurnameFallsBackToTheTitleAndDayIsNormal) {
  Matter m = ortega();
  // With no client name the surname is taken from the title, so the expected summary is the same
  // as before.
  m.facts.clientName.reset();
  m.deadlines[0].due = "2027-02-30";  // day arithmetic reads it as March 2
  m.deadlines[0].sourceLine = {9};    // a line the matter does not hold
  auto e = deadlineEntries(m)[0];
  EXPECT_EQ(e.summary, "Verify: Negligence limitations period (2 years) \u2014 CV-2026-0019 Ortega");
  EXPECT_EQ(e.due, "2027-03-02");
  // A cited line missing from the transcript is still named by its number in the description.
  EXPECT_NE(e.description.find("From the call:\nLine 9"), std::string::npos);

  // A title led by the word caller gives no surname, and the summary then ends with the matter
  // number.
  m.title = "caller \u2014 slip and fall";
  e = deadlineEntries(m)[0];
  EXPECT_EQ(e.summary, "Verify: Negligence limitations period (2 years) \u2014 CV-2026-0019");
}

TEST(DeadlineEntries, OnlyPipelineMattersAreCalendared) {
  Matter m = ortega();
  // The four pipeline statuses calendar their deadlines; the three outside it do not.
  const std::map<std::string, bool> cases = {{"new", true},       {"intake-complete", true}, {"consult-scheduled", true},
                                             {"engaged", true},   {"referred", false},       {"declined", false},
                                             {"closed", false}};
  for (const auto& [status, open] : cases) {
    m.status = status;
    EXPECT_EQ(calendarsDeadlines(m), open) << status;
  }
}

// --- The ledger: SEQUENCE, DTSTAMP and cancellations across files.

DeadlineEntry entry(const std::string& uid, const std::string& matter, const std::string& due,
                    const std::string& summary = "Verify: x") {
  // Every test entry shares one description, so only the day or the summary can make a new
  // version.
  return DeadlineEntry{uid, matter, due, summary, "Candidate date for the attorney to verify"};
}

// Three export instants a week apart; each record call pairs one with its own firm day.
constexpr const char* kT0 = "2026-05-01T12:00:00.000Z";
constexpr const char* kT1 = "2026-05-08T12:00:00.000Z";
constexpr const char* kT2 = "2026-05-15T12:00:00.000Z";

TEST(CalendarLedger, AnUnchangedDeadlineIsWrittenTheSameEveryTime) {
  CalendarLedger ledger;
  const std::vector<DeadlineEntry> now = {entry("a", "m1", "2026-09-01"), entry("b", "m1", "2026-06-01")};
  // First sight of a deadline: SEQUENCE 0 and the stamp of this file's instant.
  const auto first = ledger.record(now, std::nullopt, kT0, "2026-05-01");
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].uid, "b");  // ordered by day
  EXPECT_EQ(first[0].sequence, 0);
  EXPECT_EQ(first[0].stamp, kT0);
  EXPECT_FALSE(first[0].cancelled);
  // Stored and read back, a week later: nothing changes, not even DTSTAMP.
  CalendarLedger again = CalendarLedger::fromJson(ledger.toJson());
  const auto second = again.record(now, std::nullopt, kT1, "2026-05-08");
  ASSERT_EQ(second.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(second[i].sequence, first[i].sequence);
    EXPECT_EQ(second[i].stamp, first[i].stamp);
    EXPECT_EQ(second[i].reminder_days, first[i].reminder_days);
  }
  // Same events give the same file bytes, so importing the second file changes nothing in a
  // calendar.
  EXPECT_EQ(*writeCalendarFile(first, "c"), *writeCalendarFile(second, "c"));
}

TEST(CalendarLedger, AChangedDeadlineGetsTheNextSequenceAndANewStamp) {
  CalendarLedger ledger;
  ledger.record({entry("a", "m1", "2026-09-01")}, std::nullopt, kT0, "2026-05-01");
  // Moving the day by a week raises SEQUENCE from 0 to 1 and takes this file's instant as the new
  // stamp.
  auto moved = ledger.record({entry("a", "m1", "2026-09-08")}, std::nullopt, kT1, "2026-05-08");
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].due, "2026-09-08");
  EXPECT_EQ(moved[0].sequence, 1);
  EXPECT_EQ(moved[0].stamp, kT1);
  // A new wording of the same day is a new version too.
  auto reworded = ledger.record({entry("a", "m1", "2026-09-08", "Verify: y")}, std::nullopt, kT2, "2026-05-15");
  EXPECT_EQ(reworded[0].sequence, 2);
}

TEST(CalendarLedger, AGoneDeadlineIsCancelledOnceAndKeptForAWhile) {
  CalendarLedger ledger;
  ledger.record({entry("a", "m1", "2026-09-01"), entry("b", "m2", "2026-10-01")}, std::nullopt, kT0, "2026-05-01");
  // m1 was closed: its deadline is no longer among the open matters'.
  auto events = ledger.record({entry("b", "m2", "2026-10-01")}, std::nullopt, kT1, "2026-05-08");
  ASSERT_EQ(events.size(), 2u);
  // The cancelled event sorts first because its day is earlier; it keeps its last day and loses
  // its reminders.
  EXPECT_EQ(events[0].uid, "a");
  EXPECT_TRUE(events[0].cancelled);
  EXPECT_EQ(events[0].sequence, 1);
  EXPECT_EQ(events[0].stamp, kT1);
  EXPECT_EQ(events[0].due, "2026-09-01");
  EXPECT_TRUE(events[0].reminder_days.empty());
  EXPECT_FALSE(events[1].cancelled);
  EXPECT_EQ(events[1].sequence, 0);

  // Later files still cancel it, with the same version...
  events = ledger.record({entry("b", "m2", "2026-10-01")}, std::nullopt, kT2, "2026-05-15");
  ASSERT_EQ(events.size(), 2u);
  // A repeated cancellation keeps SEQUENCE 1 and the first cancellation's stamp, so its text in
  // the file does not change.
  EXPECT_EQ(events[0].sequence, 1);
  EXPECT_EQ(events[0].stamp, kT1);
  // ...until kCancelledKeptDays after the cancellation.
  events = ledger.record({entry("b", "m2", "2026-10-01")}, std::nullopt, "2026-08-07T12:00:00.000Z", "2026-08-07");
  // This day is 91 days after the cancellation day, one past kCancelledKeptDays, so the event
  // leaves the file and the ledger keeps only b.
  EXPECT_EQ(events.size(), 1u);
  EXPECT_EQ(ledger.size(), 1u);
}

TEST(CalendarLedger, AReturningDeadlineIsReinstatedWithTheNextSequence) {
  CalendarLedger ledger;
  ledger.record({entry("a", "m1", "2026-09-01")}, std::nullopt, kT0, "2026-05-01");
  ledger.record({}, std::nullopt, kT1, "2026-05-08");  // closed: cancelled, sequence 1
  auto events = ledger.record({entry("a", "m1", "2026-09-01")}, std::nullopt, kT2, "2026-05-15");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_FALSE(events[0].cancelled);
  // SEQUENCE runs 0, then 1 for the cancellation, then 2 for the return, so a calendar that
  // dropped the event takes it back as newer.
  EXPECT_EQ(events[0].sequence, 2);
  EXPECT_EQ(events[0].stamp, kT2);
}

TEST(CalendarLedger, AOneMatterFileLeavesTheOtherMattersAlone) {
  CalendarLedger ledger;
  ledger.record({entry("a", "m1", "2026-09-01"), entry("b", "m2", "2026-10-01")}, std::nullopt, kT0, "2026-05-01");
  // m2 rebuilt without its deadline: only m2's file is written.
  auto events = ledger.record({}, std::string("m2"), kT1, "2026-05-08");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].uid, "b");
  EXPECT_TRUE(events[0].cancelled);
  // The m2 file left a alone, so in its own matter's file it is still at SEQUENCE 0.
  events = ledger.record({entry("a", "m1", "2026-09-01")}, std::string("m1"), kT1, "2026-05-08");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].uid, "a");
  EXPECT_EQ(events[0].sequence, 0);
}

TEST(CalendarLedger, RemindersAWeekAheadAndADayAheadWhenNear) {
  // Days are counted from the fixed firm day used below: the week-ahead reminder appears while it
  // still falls today or later, the day-ahead one only when the due day is under 14 days and at
  // least one day away.
  struct {
    const char* due;
    std::vector<int> days;
  } cases[] = {
      {"2026-06-30", {7}},     // 60 days away
      {"2026-05-15", {7}},     // 14 days: not under 14
      {"2026-05-14", {7, 1}},  // 13 days
      {"2026-05-08", {7, 1}},  // exactly a week
      {"2026-05-04", {1}},     // 3 days: a week ahead is already past
      {"2026-05-01", {}},      // due today
      {"2026-04-01", {}},      // already past
  };
  for (const auto& c : cases) {
    // A fresh ledger per case, so each case is a first version.
    CalendarLedger ledger;
    auto events = ledger.record({entry("a", "m1", c.due)}, std::nullopt, kT0, "2026-05-01");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].reminder_days, c.days) << c.due;
  }
}

TEST(CalendarLedger, WhatIsNotALedgerReadsAsAnEmptyOne) {
  // Null, a string, an array, events that are not an object, and an entry whose day is a number
  // all read as an empty ledger.
  for (const Json& stored : {Json(), Json("x"), Json::array(), Json{{"events", 3}},
                             Json{{"events", {{"a", {{"due", 5}}}}}}}) {
    EXPECT_EQ(CalendarLedger::fromJson(stored).size(), 0u) << stored.dump();
  }
  CalendarLedger ledger;
  ledger.record({entry("a", "m1", "2026-09-01")}, std::nullopt, kT0, "2026-05-01");
  Json stored = ledger.toJson();
  // An entry missing its fields is skipped while the valid one is kept, giving a size of 1.
  stored["events"]["broken"] = {{"matter", "m1"}};
  EXPECT_EQ(CalendarLedger::fromJson(stored).size(), 1u);
}

// --- The file, read back with libical.

struct Parsed {
  // Owns the parsed component so it is freed on every exit, including a failed ASSERT.
  icalcomponent* calendar = nullptr;
  ~Parsed() {
    if (calendar) icalcomponent_free(calendar);
  }
};

std::string propertyText(icalcomponent* c, icalproperty_kind kind) {
  icalproperty* p = icalcomponent_get_first_property(c, kind);
  // Empty text when the property is absent, so the comparisons fail plainly instead of reading a
  // null pointer.
  return p ? icalproperty_get_value_as_string(p) : "";
}

TEST(CalendarFile, IsValidICalendarThatReadsBackExactly) {
  CalendarLedger ledger;
  Matter m = ortega();
  // A second deadline ten days after the ledger's day, titled with non-ASCII letters, a comma, a
  // semicolon and a backslash, so that TEXT escaping and line folding must survive the round trip.
  auto near = m.deadlines[0];
  near.id = "fl-notice:2026-03-03";
  near.title = "Notice \u2014 \u00E9t\u00E9, \u4E2D\u6587; a, b\\c";
  near.due = "2026-05-11";
  m.deadlines.push_back(near);
  auto events = ledger.record(deadlineEntries(m), std::nullopt, kT0, "2026-05-01");
  auto file = writeCalendarFile(events, "Harbor & Vale \u2014 candidate deadlines");
  ASSERT_TRUE(file.has_value());

  // RFC 5545: CRLF line ends and lines of at most 75 octets.
  size_t start = 0;
  // Every line, the last one included, must end in CRLF and hold at most 75 octets, which the long
  // description can only meet through folding.
  while (start < file->size()) {
    const size_t end = file->find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "a line without CRLF";
    EXPECT_LE(end - start, 75u) << file->substr(start, end - start);
    start = end + 2;
  }
  EXPECT_TRUE(text::isValidUtf8(*file));

  Parsed parsed{icalparser_parse_string(file->c_str())};
  ASSERT_NE(parsed.calendar, nullptr);
  EXPECT_EQ(icalcomponent_count_errors(parsed.calendar), 0);
  EXPECT_EQ(propertyText(parsed.calendar, ICAL_VERSION_PROPERTY), "2.0");
  EXPECT_EQ(propertyText(parsed.calendar, ICAL_PRODID_PROPERTY), "-//Veltrix//Calvero 1.0.0//EN");
  ASSERT_EQ(icalcomponent_count_components(parsed.calendar, ICAL_VEVENT_COMPONENT), 2);

  // Events are ordered by day, so the first is the near deadline.
  icalcomponent* first = icalcomponent_get_first_component(parsed.calendar, ICAL_VEVENT_COMPONENT);
  EXPECT_EQ(std::string(icalcomponent_get_uid(first)), events[0].uid);
  EXPECT_EQ(std::string(icalcomponent_get_summary(first)), events[0].summary);
  EXPECT_EQ(std::string(icalcomponent_get_description(first)), events[0].description);
  const icaltimetype start_day = icalcomponent_get_dtstart(first);
  EXPECT_TRUE(start_day.is_date);
  EXPECT_EQ(std::string(icaltime_as_ical_string(start_day)), "20260511");
  // DTEND is the day after DTSTART, the exclusive end of a one-day all-day event.
  EXPECT_EQ(std::string(icaltime_as_ical_string(icalcomponent_get_dtend(first))), "20260512");
  EXPECT_EQ(icalcomponent_get_sequence(first), 0);
  EXPECT_EQ(icalcomponent_get_status(first), ICAL_STATUS_TENTATIVE);
  EXPECT_EQ(std::string(icaltime_as_ical_string(icalcomponent_get_dtstamp(first))), "20260501T120000Z");
  // Ten days away: a week ahead and a day ahead, each at 9:00.
  std::vector<std::string> triggers;
  for (icalcomponent* a = icalcomponent_get_first_component(first, ICAL_VALARM_COMPONENT); a;
       a = icalcomponent_get_next_component(first, ICAL_VALARM_COMPONENT)) {
    triggers.push_back(propertyText(a, ICAL_TRIGGER_PROPERTY));
    EXPECT_EQ(propertyText(a, ICAL_ACTION_PROPERTY), "DISPLAY");
  }
  // Triggers count back from midnight at the start of the due day: 7 days before at 9:00 is 6 days
  // and 15 hours earlier, and 1 day before at 9:00 is 15 hours earlier.
  EXPECT_EQ(triggers, (std::vector<std::string>{"-P6DT15H", "-PT15H"}));

  icalcomponent* second = icalcomponent_get_next_component(parsed.calendar, ICAL_VEVENT_COMPONENT);
  EXPECT_EQ(std::string(icaltime_as_ical_string(icalcomponent_get_dtstart(second))), "20280303");
  // The far deadline gets only the week-ahead alarm.
  EXPECT_EQ(icalcomponent_count_components(second, ICAL_VALARM_COMPONENT), 1);
}

TEST(CalendarFile, ACancelledEventKeepsItsUidWithTheNextSequence) {
  CalendarLedger ledger;
  const auto entries = deadlineEntries(ortega());
  ledger.record(entries, std::nullopt, kT0, "2026-05-01");
  // An empty current list cancels the fixture's only deadline.
  auto events = ledger.record({}, std::nullopt, kT1, "2026-05-08");
  auto file = writeCalendarFile(events, "c");
  ASSERT_TRUE(file.has_value());
  Parsed parsed{icalparser_parse_string(file->c_str())};
  icalcomponent* event = icalcomponent_get_first_component(parsed.calendar, ICAL_VEVENT_COMPONENT);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(std::string(icalcomponent_get_uid(event)), entries[0].uid);
  EXPECT_EQ(icalcomponent_get_status(event), ICAL_STATUS_CANCELLED);
  EXPECT_EQ(icalcomponent_get_sequence(event), 1);
  EXPECT_EQ(icalcomponent_count_components(event, ICAL_VALARM_COMPONENT), 0);
  // The cancelled event keeps its last due day and carries no alarms.
  EXPECT_EQ(std::string(icaltime_as_ical_string(icalcomponent_get_dtstart(event))), "20280303");
}

TEST(CalendarFile, FileNames) {
  EXPECT_EQ(matterCalendarFileName(ortega()), "CV-2026-0019 Ortega \u2014 deadlines.ics");
  Firm firm;
  firm.name = "Harbor & Vale, PLLC";
  EXPECT_EQ(firmCalendarFileName(firm), "Harbor & Vale, PLLC \u2014 deadlines.ics");
  // A name made of dots and slashes must lose every slash, so the file cannot land outside its
  // folder.
  firm.name = "../..";
  EXPECT_EQ(firmCalendarFileName(firm).find('/'), std::string::npos);
}

}  // namespace
}  // namespace calvero
