// Candidate deadlines from the dates a caller spoke of.
//
// One table of fourteen rules, written for a Florida practice, turns trigger
// dates (an incident, service of papers, an arrest, a judge's decision, an
// arrival in the country, a court date) into candidate deadlines, each with
// its basis and the citation of the rule it comes from. A deadline is a
// calendar prompt for an attorney: every one carries `verify`, and the
// computation never moves a date — a due day on a weekend only gets a note.
//
// The Florida rules apply when the call names Florida or no state at all; the
// federal and immigration rules apply wherever the call arose. The firm's own
// states and areas play no part here (they decide the qualification).
//
// The table is constant data and every function is pure and thread-safe.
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
  bool medical = false;  // the incident is medical negligence
};

// How a due day follows from its trigger day.
struct DeadlinePeriod {
  enum class Unit { kDays, kYears };
  int amount = 0;
  Unit unit = Unit::kDays;
};

// One row of the rules table.
struct DeadlineRule {
  std::string_view id;       // stored as the deadline's ruleId
  std::string_view trigger;  // the DateMention kind that starts the period
  std::string_view title;
  std::string_view rule;  // citation and one-line summary
  // Whether the rule serves this call, given its trigger day.
  bool (*applies)(const RuleInput& input, std::string_view trigger_day);
  DeadlinePeriod period;
  std::string_view basis;  // "{date}" stands for the trigger day, as June 1, 2026
};

// Causes of action in negligence that accrued after this day take the
// two-year period (ch. 2023-15, Laws of Fla.); those on or before it keep the
// former four years. Days compare as texts.
inline constexpr std::string_view kNegligenceCutOverDay = "2023-03-24";

// The fourteen rules in table order; the order breaks ties between deadlines
// due on the same day.
std::span<const DeadlineRule> deadlineRules();

// The rule input of an analysed call. `medical` holds when the incident type
// contains "medical negligence" in any letter case.
RuleInput ruleInputFromAnalysis(const IntakeAnalysis& analysis);

// The candidate deadlines of a call, earliest due day first (ties keep table
// order). Each rule uses only the first date of its trigger kind, so a call
// has at most one deadline per rule. Reads nothing but its input.
std::vector<Deadline> computeDeadlines(const RuleInput& input);

}  // namespace calvero
