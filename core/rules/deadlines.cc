#include "core/rules/deadlines.h"

#include <algorithm>

#include "core/base/text.h"
#include "core/intake/calendar.h"

namespace calvero {
namespace {

using Unit = DeadlinePeriod::Unit;

using enum RuleScope::Fact;

// Causes of action in negligence that accrued after March 24, 2023 take the
// two-year period (ch. 2023-15, Laws of Fla.); those accrued on or before it
// keep the former four years.
constexpr std::string_view kTwoYearNegligenceFrom = "2023-03-25";

// From July 1, 2025 speedy trial runs from the filing of formal charges, not
// the arrest, and the state has 30 or 60 days after the arrest to file them
// (Fla. R. Crim. P. 3.134 and 3.191 as amended, SC2022-1123).
constexpr std::string_view kFormalChargesFrom = "2025-07-01";

constexpr DeadlineRule kRules[] = {
    {"fl-negligence-2y", "incident", "Negligence limitations period (2 years)",
     "§ 95.11(5)(a), Fla. Stat. — two years for an action founded on negligence; enacted by "
     "ch. 2023-15, Laws of Fla. (HB 837) for causes of action accruing after March 24, 2023 "
     "(formerly numbered § 95.11(4)(a))",
     // Medical negligence and wrongful death have periods of their own.
     {.area = "personal-injury",
      .florida = true,
      .without = kMedical | kDeath,
      .from_day = kTwoYearNegligenceFrom},
     {2, Unit::kYears}, "2 years from the incident date ({date})"},
    {"fl-negligence-4y-pre-hb837", "incident",
     "Negligence limitations period (4 years, accrued before HB 837)",
     "Former § 95.11(3)(a), Fla. Stat. (2022) — four years; ch. 2023-15, Laws of Fla., applies "
     "the two-year period only to causes of action accruing after March 24, 2023",
     {.area = "personal-injury",
      .florida = true,
      .without = kMedical | kDeath,
      .before_day = kTwoYearNegligenceFrom},
     {4, Unit::kYears}, "4 years from the incident date ({date})"},
    {"fl-pip-14d", "incident", "PIP initial-treatment window (14 days)",
     "§ 627.736(1)(a), Fla. Stat. — PIP medical benefits cover initial services and care only "
     "if received within 14 days after the motor vehicle accident",
     {.area = "personal-injury", .florida = true, .with = kMotorVehicle},
     {14, Unit::kDays}, "14 days after the accident ({date})"},
    {"fl-medmal-2y", "incident", "Medical malpractice limitations period (2 years from discovery)",
     "§ 95.11(5)(c), Fla. Stat. — two years from when the incident or injury was or should have "
     "been discovered; four-year outer limit with exceptions",
     {.area = "personal-injury", .florida = true, .with = kMedical},
     {2, Unit::kYears},
     "2 years from the incident date the caller gave ({date}) — discovery date may differ"},
    {"fl-wrongful-death-2y", "incident", "Wrongful death limitations period (2 years)",
     "§ 95.11(5)(e), Fla. Stat. — two years for an action for wrongful death",
     {.area = "personal-injury", .florida = true, .with = kDeath},
     {2, Unit::kYears}, "2 years from the date given for the death ({date})"},
    {"fl-sovereign-notice-3y", "incident", "Written claim to the agency (3 years)",
     "§ 768.28(6)(a), Fla. Stat. — claim presented in writing to the agency (and the Department "
     "of Financial Services where required) within 3 years after the claim accrues; suit within "
     "4 years, § 768.28(14)",
     // A death has the shorter period of the next row.
     {.florida = true, .with = kGovernmentDefendant, .without = kDeath},
     {3, Unit::kYears}, "3 years from the incident date ({date})"},
    {"fl-sovereign-notice-death-2y", "incident",
     "Written claim to the agency — wrongful death (2 years)",
     "§ 768.28(6)(a), Fla. Stat. — a claim for wrongful death is presented in writing to the "
     "Department of Financial Services within 2 years after the claim accrues",
     {.florida = true, .with = kGovernmentDefendant | kDeath},
     {2, Unit::kYears}, "2 years from the date given for the death ({date})"},
    {"ftca-2y", "incident", "Federal administrative claim (2 years)",
     "28 U.S.C. § 2401(b) — tort claim against the United States presented in writing to the "
     "federal agency within two years after it accrues",
     {.with = kFederalDefendant},
     {2, Unit::kYears}, "2 years from the incident date ({date})"},
    {"fl-civil-answer-20d", "service", "Response to a served complaint (20 days)",
     "Fla. R. Civ. P. 1.140(a)(1) — answer within 20 days after service of original process",
     {.except_area = "family", .florida = true},
     {20, Unit::kDays}, "20 days after service ({date})"},
    // A tenant served with an eviction summons has 5 days, weekends and legal
    // holidays not counted, to answer the possession count and pay the rent
    // into the registry, or loses the home by default; the 20-day answer
    // above still serves the rest of the complaint.
    {"fl-eviction-answer-5d", "service", "Answer to an eviction complaint (5 days)",
     "§§ 51.011(1), 83.59(2) and 83.60(2), Fla. Stat.; Fla. R. Civ. P. Form 1.923 — the tenant "
     "files a written answer and pays the rent alleged into the court registry (or moves to "
     "determine the rent) within 5 days after service, excluding Saturdays, Sundays and legal "
     "holidays",
     {.florida = true, .with = kEviction},
     {5, Unit::kWeekdays},
     "5 days after service ({date}), Saturdays and Sundays not counted; legal holidays also do "
     "not count"},
    {"fl-family-answer-20d", "service", "Answer to a family-law petition (20 days)",
     "Fla. Fam. L. R. P. 12.140(a)(1) — respondent serves an answer within 20 days after service",
     {.area = "family", .florida = true},
     {20, Unit::kDays}, "20 days after service ({date})"},
    // For arrests before July 1, 2025. The call does not tell a misdemeanor
    // from a felony, so both speedy trial periods are offered.
    {"fl-speedy-trial-misd", "arrest", "Speedy trial — misdemeanor (90 days)",
     "Fla. R. Crim. P. 3.191(a) — trial within 90 days of arrest for a misdemeanor, absent a "
     "demand or waiver",
     {.area = "criminal", .florida = true, .before_day = kFormalChargesFrom},
     {90, Unit::kDays}, "90 days after the arrest ({date})"},
    {"fl-speedy-trial-felony", "arrest", "Speedy trial — felony (175 days)",
     "Fla. R. Crim. P. 3.191(a) — trial within 175 days of arrest for a felony, absent a demand "
     "or waiver",
     {.area = "criminal", .florida = true, .before_day = kFormalChargesFrom},
     {175, Unit::kDays}, "175 days after the arrest ({date})"},
    // For arrests from July 1, 2025. Whether the client stays in custody is
    // for the attorney to confirm, so both filing periods are offered.
    {"fl-formal-charges-custody-30d", "arrest",
     "Formal charges due if the client is held in custody (30 days)",
     "Fla. R. Crim. P. 3.134 (as amended effective July 1, 2025) — the state files formal "
     "charges within 30 days of arrest for a defendant in custody, or the defendant is released "
     "(day 33, or day 40 for good cause); speedy trial under Fla. R. Crim. P. 3.191(a) runs from "
     "the filing of formal charges",
     {.area = "criminal", .florida = true, .from_day = kFormalChargesFrom},
     {30, Unit::kDays}, "30 days after the arrest ({date}), while the client is held in custody"},
    {"fl-formal-charges-release-60d", "arrest",
     "Formal charges due if the client is on pretrial release (60 days)",
     "Fla. R. Crim. P. 3.134 (as amended effective July 1, 2025) — the state files formal "
     "charges within 60 days of arrest for a defendant on pretrial release, or the defendant is "
     "released from pretrial conditions; speedy trial under Fla. R. Crim. P. 3.191(a) runs from "
     "the filing of formal charges",
     {.area = "criminal", .florida = true, .from_day = kFormalChargesFrom},
     {60, Unit::kDays},
     "60 days after the arrest ({date}), while the client is on pretrial release"},
    // The licence is suspended at a DUI arrest; without a timely request for
    // review the suspension becomes final.
    {"fl-dui-license-review-10d", "arrest", "Request a review of the license suspension (10 days)",
     "§ 322.2615(1)(b)3., Fla. Stat.; Fla. Admin. Code R. 15A-6.006(3) — a formal or informal "
     "review of the administrative suspension is requested within 10 days after the notice of "
     "suspension, usually given at the arrest; otherwise the suspension becomes final",
     {.florida = true, .with = kDui},
     {10, Unit::kDays},
     "10 days after the arrest ({date}), when the notice of suspension was given then"},
    {"bia-appeal-30d", "decision", "Appeal of an immigration judge's decision (30 days)",
     "8 C.F.R. § 1003.38(b) — notice of appeal to the Board of Immigration Appeals within 30 "
     "calendar days after the decision",
     {.area = "immigration"},
     {30, Unit::kDays}, "30 days after the decision ({date})"},
    {"asylum-1y", "entry", "Asylum one-year filing deadline",
     "INA § 208(a)(2)(B), 8 U.S.C. § 1158(a)(2)(B) — asylum application within 1 year after "
     "arrival, subject to exceptions",
     {.area = "immigration"},
     {1, Unit::kYears}, "1 year after the arrival date given ({date})"},
    {"court-date-stated", "court", "Court date the caller reported",
     "Caller-reported date — confirm against the court docket or the notice itself",
     {},
     {0, Unit::kDays}, "Date the caller gave ({date})"},
};

// The facts of a call as the bits of RuleScope::Fact.
unsigned factsOf(const RuleInput& input) {
  unsigned facts = 0;
  if (input.motorVehicle) facts |= kMotorVehicle;
  if (input.governmentDefendant) facts |= kGovernmentDefendant;
  if (input.federalDefendant) facts |= kFederalDefendant;
  if (input.death) facts |= kDeath;
  if (input.medical) facts |= kMedical;
  if (input.dui) facts |= kDui;
  if (input.eviction) facts |= kEviction;
  return facts;
}

// The Florida rules serve a call that names Florida or names no state; the
// firm's home state does not enter into it.
bool floridaOrUnstated(const RuleInput& input) {
  return !input.state || input.state->empty() || *input.state == "FL";
}

bool serves(const RuleScope& scope, const RuleInput& input, std::string_view trigger_day) {
  if (!scope.area.empty() && input.area != scope.area) return false;
  if (!scope.except_area.empty() && input.area == scope.except_area) return false;
  if (scope.florida && !floridaOrUnstated(input)) return false;
  const unsigned facts = factsOf(input);
  if ((facts & scope.with) != scope.with || (facts & scope.without) != 0) return false;
  if (!scope.from_day.empty() && trigger_day < scope.from_day) return false;
  if (!scope.before_day.empty() && trigger_day >= scope.before_day) return false;
  return true;
}

constexpr std::string_view kDatePlaceholder = "{date}";

const DateMention* firstOfKind(const std::vector<DateMention>& dates, std::string_view kind) {
  for (const auto& mention : dates) {
    if (mention.kind == kind) return &mention;
  }
  return nullptr;
}

// 0 Sunday … 6 Saturday; 1970-01-01 was a Thursday.
int weekdayOf(std::string_view day) {
  int64_t offset = daysBetween("1970-01-01", day) % 7;
  return static_cast<int>((offset + 7 + 4) % 7);
}

bool isWeekend(std::string_view day) {
  const int weekday = weekdayOf(day);
  return weekday == 0 || weekday == 6;
}

// The count-th day after `day` that is not a Saturday or a Sunday. Public
// holidays are not known here; the basis says they do not count either.
std::string addWeekdays(std::string_view day, int count) {
  std::string due(day);
  while (count > 0) {
    due = addDays(due, 1);
    if (!isWeekend(due)) --count;
  }
  return due;
}

std::string dueDay(std::string_view trigger_day, DeadlinePeriod period) {
  switch (period.unit) {
    case Unit::kDays:
      return addDays(trigger_day, period.amount);
    case Unit::kWeekdays:
      return addWeekdays(trigger_day, period.amount);
    case Unit::kYears:
      return addYears(trigger_day, period.amount);
  }
  return std::string(trigger_day);
}

std::string basisText(const DeadlineRule& rule, std::string_view trigger_day,
                      std::string_view due) {
  std::string basis(rule.basis);
  size_t at = basis.find(kDatePlaceholder);
  if (at != std::string::npos) basis.replace(at, kDatePlaceholder.size(), formatDate(trigger_day));
  // Court rules may carry a weekend due day to the next business day; the
  // date is left for the attorney to decide.
  if (isWeekend(due)) {
    basis += " — falls on a ";
    basis += weekdayOf(due) == 6 ? "Saturday" : "Sunday";
    basis += "; the time-computation rules may carry it to the next business day";
  }
  return basis;
}

Deadline makeDeadline(const DeadlineRule& rule, const DateMention& trigger) {
  Deadline deadline;
  deadline.id = std::string(rule.id) + ":" + trigger.date;
  deadline.title = std::string(rule.title);
  deadline.due = dueDay(trigger.date, rule.period);
  deadline.basis = basisText(rule, trigger.date, deadline.due);
  deadline.rule = std::string(rule.rule);
  deadline.ruleId = std::string(rule.id);
  deadline.sourceLine = trigger.cite;
  deadline.verify = true;
  return deadline;
}

// Whether the call's incident type is `lower_type`, in any letter case.
bool incidentTypeIs(const IntakeAnalysis& analysis, std::string_view lower_type) {
  const auto& type = analysis.facts.incidentType;
  return type && text::asciiLower(*type) == lower_type;
}

}  // namespace

std::span<const DeadlineRule> deadlineRules() { return kRules; }

RuleInput ruleInputFromAnalysis(const IntakeAnalysis& analysis) {
  RuleInput input;
  input.area = analysis.area;
  input.state = analysis.facts.state;
  input.dates = analysis.dates;
  input.motorVehicle = analysis.motorVehicle;
  input.governmentDefendant = analysis.governmentDefendant;
  input.federalDefendant = analysis.federalDefendant;
  input.death = analysis.death;
  input.medical = analysis.facts.incidentType &&
                  text::asciiLower(*analysis.facts.incidentType).find("medical negligence") !=
                      std::string::npos;
  input.dui = incidentTypeIs(analysis, "dui arrest");
  input.eviction = incidentTypeIs(analysis, "eviction");
  return input;
}

std::vector<Deadline> computeDeadlines(const RuleInput& input) {
  std::vector<Deadline> deadlines;
  for (const auto& rule : kRules) {
    // Only the first date of a kind starts a period; later ones are ignored.
    const DateMention* trigger = firstOfKind(input.dates, rule.trigger);
    if (trigger == nullptr || !serves(rule.scope, input, trigger->date)) continue;
    deadlines.push_back(makeDeadline(rule, *trigger));
  }
  std::stable_sort(deadlines.begin(), deadlines.end(),
                   [](const Deadline& a, const Deadline& b) { return a.due < b.due; });
  return deadlines;
}

}  // namespace calvero
