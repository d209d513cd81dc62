// Candidate deadlines from the dates a caller spoke of.
//
// One table of rules, written for a Florida practice, turns trigger dates (an
// incident, service of papers, an arrest, a judge's decision, an arrival in
// the country, a court date) into candidate deadlines, each with its basis
// and the citation of the rule it comes from. A deadline is a calendar prompt
// for an attorney: every one carries `verify`, and the computation never
// moves a date — a due day on a weekend only gets a note.
//
// The Florida rules apply when the call names Florida or no state at all; the
// federal and immigration rules apply wherever the call arose. The firm's own
// states and areas play no part here (they decide the qualification).
//
// The table is constant data: each row says which calls it serves, how its
// due day follows from the trigger day and how its basis reads, so a change
// in the law is a change of rows. Every function is pure and thread-safe.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/records.h"

namespace calvero {

// What the rules look at: the call alone.
struct RuleInput {
  std::string area;                  // PracticeArea id of the call
  std::optional<std::string> state;  // where the matter arose, "FL", "GA" …
  std::vector<DateMention> dates;    // in the order found
  bool motorVehicle = false;
  bool governmentDefendant = false;
  bool federalDefendant = false;
  bool death = false;
  bool medical = false;   // the incident is medical negligence
  bool dui = false;       // the incident is a DUI arrest
  bool eviction = false;  // the incident is an eviction
};

// How a due day follows from its trigger day. Weekdays are the days that are
// not a Saturday or a Sunday; the due day is the amount-th of them after the
// trigger day.
struct DeadlinePeriod {
  enum class Unit { kDays, kWeekdays, kYears };
  int amount = 0;
  Unit unit = Unit::kDays;
};

// Which calls a rule serves. Every condition that is set must hold; an empty
// text or no bits leaves the rule open on that count.
struct RuleScope {
  // Facts of a call, combined as bits in `with` and `without`.
  enum Fact : unsigned {
    kMotorVehicle = 1u << 0,
    kGovernmentDefendant = 1u << 1,
    kFederalDefendant = 1u << 2,
    kDeath = 1u << 3,
    kMedical = 1u << 4,
    kDui = 1u << 5,
    kEviction = 1u << 6,
  };
  std::string_view area = {};         // the one area served
  std::string_view except_area = {};  // an area not served
  bool florida = false;               // only a call that names Florida or no state
  unsigned with = 0;                  // facts that must all hold
  unsigned without = 0;               // facts that must all be absent
  // Where the law changed on a day: trigger days on or after `from_day` and
  // before `before_day`. Days compare as texts.
  std::string_view from_day = {};
  std::string_view before_day = {};
};

// One row of the rules table.
struct DeadlineRule {
  std::string_view id;       // stored as the deadline's ruleId
  std::string_view trigger;  // the DateMention kind that starts the period
  std::string_view title;
  std::string_view rule;  // citation and one-line summary
  RuleScope scope;
  DeadlinePeriod period;
  std::string_view basis;  // "{date}" stands for the trigger day, as June 1, 2026
};

// The rules in table order; the order breaks ties between deadlines due on
// the same day.
std::span<const DeadlineRule> deadlineRules();

// The rule input of an analysed call. `medical` holds when the incident type
// contains "medical negligence" in any letter case, `dui` when it is "DUI
// arrest" and `eviction` when it is "Eviction", in any letter case.
RuleInput ruleInputFromAnalysis(const IntakeAnalysis& analysis);

// The candidate deadlines of a call, earliest due day first (ties keep table
// order). Each rule uses only the first date of its trigger kind, so a call
// has at most one deadline per rule. Reads nothing but its input.
std::vector<Deadline> computeDeadlines(const RuleInput& input);

}  // namespace calvero
