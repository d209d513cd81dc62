/*
 * Checks the deadline rules through computeDeadlines, deadlineRules and ruleInputFromAnalysis.
 * Most tests are tables of RuleInput cases built from date mentions made by on(). Each case's
 * output is flattened by summary() into "ruleId due" strings, so one comparison checks which rows
 * fired, their due days and their order. Further tests pin the texts a deadline carries, the
 * weekend note, the first-date-only trigger, stable sorting by due day, the fixed table order, and
 * how an analysed call becomes rule input.
 */
#include "core/rules/deadlines.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace calvero {
namespace {

// Builds a mention of the given kind and day with two empty text fields and a cite list that
// defaults to {4}. Tests that check sourceLine pass their own cite so the trigger's cite can be
// traced into the deadline.
DateMention on(std::string kind, std::string day, CiteList cite = {4}) {
  return DateMention{std::move(kind), std::move(day), "", "", std::move(cite)};
}

// "{ruleId} {due}" for each deadline, in the order returned.
std::vector<std::string> summary(const std::vector<Deadline>& deadlines) {
  // Pairing the rule id with the due day means a wrong rule, a wrong date and a wrong order all
  // fail the same EXPECT_EQ, and the failure shows the whole list.
  std::vector<std::string> out;
  for (const auto& deadline : deadlines) out.push_back(deadline.ruleId + " " + deadline.due);
  return out;
}

// One table row. `name` is streamed into the failure message so a failing row can be found, and
// `expected` is written in the order computeDeadlines returns: earliest due day first, then table
// order.
struct RuleCase {
  const char* name;
  RuleInput input;
  std::vector<std::string> expected;
};

// An empty optional exercises the no-state path of the Florida check, "FL" the named one, and "GA"
// a state that shuts out every row with the Florida flag while leaving the federal, immigration
// and court rows open.
const std::optional<std::string> kUnstated;
const std::optional<std::string> kFlorida = "FL";
const std::optional<std::string> kGeorgia = "GA";

// Each row isolates one rule. For example, an incident on 2023-03-24 is before the "2023-03-25"
// cut-over, so only the four-year row fires, giving 2027-03-24. Medical or death facts are listed
// in `without` on both negligence rows, so those rows drop out. The PIP row, 14 days from
// 2025-06-02 (2025-06-16), sorts ahead of the two-year period.
TEST(DeadlinesTest, EachRuleAppliesToItsFactsAlone) {
  const RuleCase cases[] = {
      // § 95.11(5)(a): negligence accruing after the cut-over, two years.
      {"negligence, no state named",
       {.area = "personal-injury", .state = kUnstated, .dates = {on("incident", "2025-01-10")}},
       {"fl-negligence-2y 2027-01-10"}},
      {"negligence the day after the cut-over",
       {.area = "personal-injury", .state = kFlorida, .dates = {on("incident", "2023-03-25")}},
       {"fl-negligence-2y 2025-03-25"}},
      {"two years from a leap day end on February 28",
       {.area = "personal-injury", .state = kFlorida, .dates = {on("incident", "2024-02-29")}},
       {"fl-negligence-2y 2026-02-28"}},
      // Former § 95.11(3)(a): accrued on or before the cut-over, four years.
      {"negligence on the cut-over day",
       {.area = "personal-injury", .state = kFlorida, .dates = {on("incident", "2023-03-24")}},
       {"fl-negligence-4y-pre-hb837 2027-03-24"}},
      {"four years from a leap day land on a leap day",
       {.area = "personal-injury", .state = kUnstated, .dates = {on("incident", "2020-02-29")}},
       {"fl-negligence-4y-pre-hb837 2024-02-29"}},
      // § 627.736(1)(a): PIP window beside the limitations period.
      {"motor vehicle accident",
       {.area = "personal-injury",
        .state = kFlorida,
        .dates = {on("incident", "2025-06-02")},
        .motorVehicle = true},
       {"fl-pip-14d 2025-06-16", "fl-negligence-2y 2027-06-02"}},
      // § 95.11(5)(c): medical negligence replaces the negligence periods.
      {"medical negligence",
       {.area = "personal-injury",
        .state = kUnstated,
        .dates = {on("incident", "2025-06-05")},
        .medical = true},
       {"fl-medmal-2y 2027-06-05"}},
      // § 95.11(5)(e): a death replaces the negligence periods.
      {"wrongful death",
       {.area = "personal-injury",
        .state = kFlorida,
        .dates = {on("incident", "2025-06-05")},
        .death = true},
       {"fl-wrongful-death-2y 2027-06-05"}},
      {"medical negligence and a death give both, in table order",
       {.area = "personal-injury",
        .state = kFlorida,
        .dates = {on("incident", "2025-06-05")},
        .death = true,
        .medical = true},
       {"fl-medmal-2y 2027-06-05", "fl-wrongful-death-2y 2027-06-05"}},
      // § 768.28(6)(a): claim to a Florida agency, in any area.
      {"government defendant in an employment call",
       {.area = "employment",
        .state = kFlorida,
        .dates = {on("incident", "2025-01-10")},
        .governmentDefendant = true},
       {"fl-sovereign-notice-3y 2028-01-10"}},
      // 28 U.S.C. § 2401(b): federal claim in any area and any state.
      {"federal defendant in Georgia",
       {.area = "family",
        .state = kGeorgia,
        .dates = {on("incident", "2025-01-10")},
        .federalDefendant = true},
       {"ftca-2y 2027-01-10"}},
      // Fla. R. Civ. P. 1.140(a)(1): every area but family.
      {"served in a criminal call",
       {.area = "criminal", .state = kUnstated, .dates = {on("service", "2025-01-17")}},
       {"fl-civil-answer-20d 2025-02-06"}},
      // Fla. Fam. L. R. P. 12.140(a)(1): family takes its own answer period.
      {"served in a family call",
       {.area = "family", .state = kFlorida, .dates = {on("service", "2025-01-17")}},
       {"fl-family-answer-20d 2025-02-06"}},
      // Fla. R. Crim. P. 3.191(a): both speedy trial periods.
      {"arrest",
       {.area = "criminal", .state = kFlorida, .dates = {on("arrest", "2025-01-10")}},
       {"fl-speedy-trial-misd 2025-04-10", "fl-speedy-trial-felony 2025-07-04"}},
      {"an arrest outside a criminal call",
       {.area = "personal-injury", .state = kFlorida, .dates = {on("arrest", "2025-01-10")}},
       {}},
      // 8 C.F.R. § 1003.38(b): immigration, any state.
      {"immigration judge's decision in Georgia",
       {.area = "immigration", .state = kGeorgia, .dates = {on("decision", "2025-01-10")}},
       {"bia-appeal-30d 2025-02-09"}},
      {"a decision outside an immigration call",
       {.area = "family", .state = kFlorida, .dates = {on("decision", "2025-01-10")}},
       {}},
      // INA § 208(a)(2)(B): one year from arrival, clamped from a leap day.
      {"arrival on a leap day",
       {.area = "immigration", .state = kUnstated, .dates = {on("entry", "2024-02-29")}},
       {"asylum-1y 2025-02-28"}},
      {"an arrival outside an immigration call",
       {.area = "criminal", .state = kUnstated, .dates = {on("entry", "2024-02-29")}},
       {}},
      // The caller's own court date, any area and state, even a past one.
      {"past court date in Georgia",
       {.area = "bankruptcy", .state = kGeorgia, .dates = {on("court", "2019-05-06")}},
       {"court-date-stated 2019-05-06"}},
      // Outside Florida only the federal, immigration and court rules remain.
      {"Georgia accident with every fact",
       {.area = "personal-injury",
        .state = kGeorgia,
        .dates = {on("incident", "2025-01-10"), on("service", "2025-02-03"),
                  on("arrest", "2025-01-11"), on("court", "2025-03-03")},
        .motorVehicle = true,
        .governmentDefendant = true,
        .federalDefendant = true,
        .death = true,
        .medical = true},
       {"court-date-stated 2025-03-03", "ftca-2y 2027-01-10"}},
      {"dates of kinds no rule uses",
       {.area = "personal-injury",
        .state = kFlorida,
        .dates = {on("treatment", "2025-01-10"), on("notice", "2025-01-12"),
                  on("other", "2025-01-13")}},
       {}},
      {"no dates", {.area = "personal-injury", .state = kFlorida, .dates = {}}, {}},
  };
  // Every row runs through the same pipeline, and the case name tags any mismatch.
  for (const auto& c : cases) {
    EXPECT_EQ(summary(computeDeadlines(c.input)), c.expected) << c.name;
  }
}

// Where a period turns on one fact or one day, the cases on either side of
// the line.
TEST(DeadlinesTest, EachLineTheLawDrawsHasACaseOnEitherSide) {
  // The employment call with a death gets only the agency claim because the wrongful-death row
  // requires the personal-injury area. The sovereign rows carry the Florida flag, so the Georgia
  // call gets nothing, and no federal defendant is set. The arrest cut-over compares texts:
  // "2025-06-30" < "2025-07-01", so the speedy-trial rows fire with due days 90 and 175 days later
  // (2025-09-28, 2025-12-22). An arrest on 2025-07-01 gives 2025-07-31 and 2025-08-30 instead.
  const RuleCase cases[] = {
      // § 768.28(6)(a): a wrongful-death claim goes to the Department of
      // Financial Services within 2 years, any other claim within 3.
      {"a death caused by a county bus",
       {.area = "personal-injury",
        .state = kFlorida,
        .dates = {on("incident", "2025-01-10")},
        .governmentDefendant = true,
        .death = true},
       {"fl-wrongful-death-2y 2027-01-10", "fl-sovereign-notice-death-2y 2027-01-10"}},
      {"the same bus, no death",
       {.area = "personal-injury",
        .state = kFlorida,
        .dates = {on("incident", "2025-01-10")},
        .governmentDefendant = true},
       {"fl-negligence-2y 2027-01-10", "fl-sovereign-notice-3y 2028-01-10"}},
      {"a death caused by an agency, in an employment call with no state named",
       {.area = "employment",
        .state = kUnstated,
        .dates = {on("incident", "2025-01-10")},
        .governmentDefendant = true,
        .death = true},
       {"fl-sovereign-notice-death-2y 2027-01-10"}},
      {"a death caused by an agency in Georgia",
       {.area = "personal-injury",
        .state = kGeorgia,
        .dates = {on("incident", "2025-01-10")},
        .governmentDefendant = true,
        .death = true},
       {}},
      // Fla. R. Crim. P. 3.191(a) ran from the arrest until June 30, 2025;
      // from July 1, 2025 the state has 30 days (custody) or 60 days
      // (pretrial release) to file formal charges, Fla. R. Crim. P. 3.134.
      {"an arrest on the last day speedy trial ran from the arrest",
       {.area = "criminal", .state = kFlorida, .dates = {on("arrest", "2025-06-30")}},
       {"fl-speedy-trial-misd 2025-09-28", "fl-speedy-trial-felony 2025-12-22"}},
      {"an arrest on the first day of formal charges",
       {.area = "criminal", .state = kUnstated, .dates = {on("arrest", "2025-07-01")}},
       {"fl-formal-charges-custody-30d 2025-07-31", "fl-formal-charges-release-60d 2025-08-30"}},
      {"an arrest since July 2025 outside a criminal call",
       {.area = "family", .state = kFlorida, .dates = {on("arrest", "2025-07-01")}},
       {}},
      {"an arrest since July 2025 in Georgia",
       {.area = "criminal", .state = kGeorgia, .dates = {on("arrest", "2025-07-01")}},
       {}},
      // § 322.2615(1)(b)3.: a DUI arrest gives 10 days to ask for a review of
      // the licence suspension, beside the criminal periods of its day.
      {"a DUI arrest since July 2025",
       {.area = "criminal",
        .state = kFlorida,
        .dates = {on("arrest", "2025-07-01")},
        .dui = true},
       {"fl-dui-license-review-10d 2025-07-11", "fl-formal-charges-custody-30d 2025-07-31",
        "fl-formal-charges-release-60d 2025-08-30"}},
      {"a DUI arrest before July 2025",
       {.area = "criminal", .state = kUnstated, .dates = {on("arrest", "2025-06-30")}, .dui = true},
       {"fl-dui-license-review-10d 2025-07-10", "fl-speedy-trial-misd 2025-09-28",
        "fl-speedy-trial-felony 2025-12-22"}},
      {"a DUI arrest in a call placed in another area",
       {.area = "personal-injury",
        .state = kFlorida,
        .dates = {on("arrest", "2025-07-01")},
        .dui = true},
       {"fl-dui-license-review-10d 2025-07-11"}},
      {"a DUI arrest in Georgia",
       {.area = "criminal", .state = kGeorgia, .dates = {on("arrest", "2025-07-01")}, .dui = true},
       {}},
      // §§ 51.011(1), 83.60(2): the tenant answers within 5 days after
      // service, Saturdays and Sundays not counted, beside the 20-day answer.
      {"an eviction served on a Thursday is due the next Thursday",
       {.area = "real-estate",
        .state = kFlorida,
        .dates = {on("service", "2026-06-04")},
        .eviction = true},
       {"fl-eviction-answer-5d 2026-06-11", "fl-civil-answer-20d 2026-06-24"}},
      {"an eviction served on a Saturday is due the Friday after",
       {.area = "real-estate",
        .state = kUnstated,
        .dates = {on("service", "2026-06-06")},
        .eviction = true},
       {"fl-eviction-answer-5d 2026-06-12", "fl-civil-answer-20d 2026-06-26"}},
      {"the same papers served without an eviction",
       {.area = "real-estate", .state = kFlorida, .dates = {on("service", "2026-06-04")}},
       {"fl-civil-answer-20d 2026-06-24"}},
      {"an eviction in Georgia",
       {.area = "real-estate",
        .state = kGeorgia,
        .dates = {on("service", "2026-06-04")},
        .eviction = true},
       {}},
  };
  // Same check as the first table: exact rule ids, due days and order per case.
  for (const auto& c : cases) {
    EXPECT_EQ(summary(computeDeadlines(c.input)), c.expected) << c.name;
  }
}

// The texts a deadline of each rule carries, its trigger day filled in.
TEST(DeadlinesTest, TitleBasisAndCitationOfEachRule) {
  // `cites` is only a prefix of the rule text, matched at position 0, so the long tail of each
  // citation can change without breaking this test.
  struct Case {
    std::string rule_id;
    RuleInput input;
    const char* title;
    const char* basis;
    const char* cites;  // the start of the rule's text
  } cases[] = {
      {"fl-sovereign-notice-death-2y",
       {.area = "personal-injury",
        .state = kUnstated,
        .dates = {on("incident", "2025-03-04")},
        .governmentDefendant = true,
        .death = true},
       "Written claim to the agency — wrongful death (2 years)",
       "2 years from the date given for the death (March 4, 2025)",
       "§ 768.28(6)(a), Fla. Stat. — a claim for wrongful death is presented in "
       "writing to the Department of Financial Services within 2 years"},
      {"fl-formal-charges-custody-30d",
       {.area = "criminal", .state = kFlorida, .dates = {on("arrest", "2026-06-01")}},
       "Formal charges due if the client is held in custody (30 days)",
       "30 days after the arrest (June 1, 2026), while the client is held in custody",
       "Fla. R. Crim. P. 3.134 (as amended effective July 1, 2025) — the state files formal "
       "charges within 30 days of arrest for a defendant in custody"},
      {"fl-formal-charges-release-60d",
       {.area = "criminal", .state = kFlorida, .dates = {on("arrest", "2026-06-01")}},
       "Formal charges due if the client is on pretrial release (60 days)",
       "60 days after the arrest (June 1, 2026), while the client is on pretrial release",
       "Fla. R. Crim. P. 3.134 (as amended effective July 1, 2025) — the state files formal "
       "charges within 60 days of arrest for a defendant on pretrial release"},
      {"fl-dui-license-review-10d",
       {.area = "criminal", .state = kFlorida, .dates = {on("arrest", "2026-06-01")}, .dui = true},
       "Request a review of the license suspension (10 days)",
       "10 days after the arrest (June 1, 2026), when the notice of suspension was given then",
       "§ 322.2615(1)(b)3., Fla. Stat.; Fla. Admin. Code R. 15A-6.006(3) — a formal or informal "
       "review of the administrative suspension is requested within 10 days"},
      // Counted in weekdays, the due day never needs the weekend note.
      {"fl-eviction-answer-5d",
       {.area = "real-estate",
        .state = kFlorida,
        .dates = {on("service", "2026-06-04")},
        .eviction = true},
       "Answer to an eviction complaint (5 days)",
       "5 days after service (June 4, 2026), Saturdays and Sundays not counted; legal holidays "
       "also do not count",
       "§§ 51.011(1), 83.59(2) and 83.60(2), Fla. Stat.; Fla. R. Civ. P. Form 1.923 — the "
       "tenant files a written answer and pays the rent alleged into the court registry"},
  };
  // A call can yield several deadlines (both formal-charge periods fire together), so the one
  // under test is picked out by ruleId.
  for (const auto& c : cases) {
    const auto deadlines = computeDeadlines(c.input);
    const auto d = std::find_if(deadlines.begin(), deadlines.end(),
                                [&](const Deadline& x) { return x.ruleId == c.rule_id; });
    // ASSERT stops the case before `d` is dereferenced if the rule did not fire.
    ASSERT_NE(d, deadlines.end()) << c.rule_id;
    EXPECT_EQ(d->title, c.title) << c.rule_id;
    EXPECT_EQ(d->basis, c.basis) << c.rule_id;
    // rfind with start position 0 can only match at the beginning, so it returns 0 exactly when
    // the rule text starts with `cites`.
    EXPECT_EQ(d->rule.rfind(c.cites, 0), 0u) << d->rule;
    // The id joins the rule id and the trigger day with a colon. dates[0] is the trigger here
    // because each case carries a single date.
    EXPECT_EQ(d->id, c.rule_id + ":" + c.input.dates[0].date);
  }
}

// A personal-injury call in Florida with only a service date: every incident-triggered row lacks
// its trigger, and the family answer needs the family area, so just the civil answer remains.
TEST(DeadlinesTest, DeadlineCarriesItsRuleAndSource) {
  RuleInput input{.area = "personal-injury",
                  .state = kFlorida,
                  .dates = {on("service", "2026-06-01", {7, 8})}};
  const auto deadlines = computeDeadlines(input);
  // Exactly one deadline is expected, so indexing [0] below is guarded by this ASSERT.
  ASSERT_EQ(deadlines.size(), 1u);
  const Deadline& d = deadlines[0];
  EXPECT_EQ(d.id, "fl-civil-answer-20d:2026-06-01");
  EXPECT_EQ(d.title, "Response to a served complaint (20 days)");
  // Monday June 1 plus 20 days is a Sunday: noted, never moved.
  EXPECT_EQ(d.due, "2026-06-21");
  EXPECT_EQ(d.basis,
            "20 days after service (June 1, 2026) — falls on a Sunday; the time-computation "
            "rules may carry it to the next business day");
  EXPECT_EQ(d.rule,
            "Fla. R. Civ. P. 1.140(a)(1) — answer within 20 days after service of original "
            "process");
  EXPECT_EQ(d.ruleId, "fl-civil-answer-20d");
  // The cite list is copied from the trigger mention, {7, 8}, not the {4} default of on().
  EXPECT_EQ(d.sourceLine, (CiteList{7, 8}));
  EXPECT_TRUE(d.verify);
}

// The note is appended only when the computed due day is a Saturday or Sunday, and the trigger day
// inside the parentheses is formatted as "Month D, YYYY".
TEST(DeadlinesTest, BasisNamesTheTriggerDayAndNotesWeekends) {
  struct Case {
    RuleInput input;
    const char* basis;
  } cases[] = {
      // § 95.11(5)(a): due Tuesday, no note.
      {{.area = "personal-injury", .state = kFlorida, .dates = {on("incident", "2023-03-25")}},
       "2 years from the incident date (March 25, 2023)"},
      // § 95.11(5)(a): February 28, 2026 is a Saturday.
      {{.area = "personal-injury", .state = kFlorida, .dates = {on("incident", "2024-02-29")}},
       "2 years from the incident date (February 29, 2024) — falls on a Saturday; the "
       "time-computation rules may carry it to the next business day"},
      // § 95.11(5)(c): the note follows the whole basis; June 5, 2027 is a Saturday.
      {{.area = "personal-injury",
        .state = kFlorida,
        .dates = {on("incident", "2025-06-05")},
        .medical = true},
       "2 years from the incident date the caller gave (June 5, 2025) — discovery date may "
       "differ — falls on a Saturday; the time-computation rules may carry it to the next "
       "business day"},
      // INA § 208(a)(2)(B): due Friday.
      {{.area = "immigration", .state = kUnstated, .dates = {on("entry", "2024-02-29")}},
       "1 year after the arrival date given (February 29, 2024)"},
      // Caller's court date on a Saturday keeps its day.
      {{.area = "family", .state = kUnstated, .dates = {on("court", "2026-05-30")}},
       "Date the caller gave (May 30, 2026) — falls on a Saturday; the time-computation rules "
       "may carry it to the next business day"},
  };
  for (const auto& c : cases) {
    const auto deadlines = computeDeadlines(c.input);
    // Each input is chosen so one row fires. In the medical case the negligence rows are excluded
    // by `without`, leaving medmal alone, so deadlines[0] is the deadline under test.
    ASSERT_EQ(deadlines.size(), 1u) << c.basis;
    EXPECT_EQ(deadlines[0].basis, c.basis);
  }
}

// The dates mix a kind no rule uses with two incident dates. The first incident, 2023-01-05, falls
// before 2023-03-25, so the four-year row (2027-01-05) fires, alongside PIP at +14 days
// (2023-01-19) and the federal claim at two years (2025-01-05).
TEST(DeadlinesTest, OnlyTheFirstDateOfAKindStartsAPeriod) {
  // The second incident date is ignored by every rule, even where the first
  // leads to the older period and the second would have led to the newer.
  RuleInput input{.area = "personal-injury",
                  .state = kUnstated,
                  .dates = {on("treatment", "2023-01-02", {2}), on("incident", "2023-01-05", {3}),
                            on("incident", "2025-01-10", {9})},
                  .motorVehicle = true,
                  .federalDefendant = true};
  const auto deadlines = computeDeadlines(input);
  EXPECT_EQ(summary(deadlines),
            (std::vector<std::string>{"fl-pip-14d 2023-01-19", "ftca-2y 2025-01-05",
                                      "fl-negligence-4y-pre-hb837 2027-01-05"}));
  for (const auto& d : deadlines) {
    // Every deadline cites {3}, the first incident mention; the {9} of the second mention never
    // appears.
    EXPECT_EQ(d.sourceLine, (CiteList{3})) << d.id;
    EXPECT_EQ(d.id, d.ruleId + ":2023-01-05");
  }
}

// Incident 2025-01-06 plus 14 days and the court date both land on 2025-01-20. The sort is stable
// and the PIP row comes earlier in the table, so PIP stays first. Service 2025-02-03 plus 20 days
// gives 2025-02-23.
TEST(DeadlinesTest, SortedByDueDayWithTiesInTableOrder) {
  RuleInput input{.area = "personal-injury",
                  .state = kFlorida,
                  .dates = {on("court", "2025-01-20"), on("service", "2025-02-03"),
                            on("incident", "2025-01-06")},
                  .motorVehicle = true,
                  .governmentDefendant = true,
                  .federalDefendant = true};
  EXPECT_EQ(summary(computeDeadlines(input)),
            (std::vector<std::string>{
                // PIP and the court date fall on the same day: table order.
                "fl-pip-14d 2025-01-20", "court-date-stated 2025-01-20",
                "fl-civil-answer-20d 2025-02-23",
                // Both two-year periods: table order again.
                "fl-negligence-2y 2027-01-06", "ftca-2y 2027-01-06",
                "fl-sovereign-notice-3y 2028-01-06"}));
}

// The order of this list is the tie-break order for equal due days, so reordering rows changes
// output and must update this list.
TEST(DeadlinesTest, TableIsReadableInOrder) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"fl-negligence-2y", "incident"},
      {"fl-negligence-4y-pre-hb837", "incident"},
      {"fl-pip-14d", "incident"},
      {"fl-medmal-2y", "incident"},
      {"fl-wrongful-death-2y", "incident"},
      {"fl-sovereign-notice-3y", "incident"},
      {"fl-sovereign-notice-death-2y", "incident"},
      {"ftca-2y", "incident"},
      {"fl-civil-answer-20d", "service"},
      {"fl-eviction-answer-5d", "service"},
      {"fl-family-answer-20d", "service"},
      {"fl-speedy-trial-misd", "arrest"},
      {"fl-speedy-trial-felony", "arrest"},
      {"fl-formal-charges-custody-30d", "arrest"},
      {"fl-formal-charges-release-60d", "arrest"},
      {"fl-dui-license-review-10d", "arrest"},
      {"bia-appeal-30d", "decision"},
      {"asylum-1y", "entry"},
      {"court-date-stated", "court"},
  };
  std::vector<std::pair<std::string, std::string>> actual;
  for (const auto& rule : deadlineRules()) {
    actual.emplace_back(rule.id, rule.trigger);
    EXPECT_FALSE(rule.title.empty()) << rule.id;
    // Every basis must hold "({date})", or the trigger day would not be filled into it.
    EXPECT_NE(rule.basis.find("({date})"), std::string_view::npos) << rule.id;
  }
  EXPECT_EQ(actual, expected);
  // Citations keep the section sign and the em dash as UTF-8.
  EXPECT_EQ(deadlineRules()[0].rule.substr(0, 11), "\u00a7 95.11(5)");
  // The last row is the caller's court date, whose citation text also separates its parts with a
  // spaced em dash.
  EXPECT_NE(deadlineRules().back().rule.find(" \u2014 "), std::string_view::npos);
}

// The medical flag is a case-insensitive substring test, while the DUI and eviction flags need the
// whole lowercased incident type to match exactly.
TEST(DeadlinesTest, RuleInputFromAnalysis) {
  IntakeAnalysis analysis;
  analysis.area = "personal-injury";
  analysis.facts.state = "FL";
  // Lowercased this reads "medical negligence", which contains the phrase, so `medical` is set
  // even with the odd capitals.
  analysis.facts.incidentType = "MEDICAL Negligence";
  analysis.dates = {on("incident", "2025-06-05")};
  analysis.death = true;
  analysis.motorVehicle = true;
  RuleInput input = ruleInputFromAnalysis(analysis);
  EXPECT_EQ(input.area, "personal-injury");
  EXPECT_EQ(input.state, kFlorida);
  EXPECT_EQ(input.dates.size(), 1u);
  EXPECT_TRUE(input.medical);
  EXPECT_TRUE(input.death);
  EXPECT_TRUE(input.motorVehicle);
  // These flags are left unset on the analysis here, and the input is expected to show them false.
  EXPECT_FALSE(input.governmentDefendant);
  EXPECT_FALSE(input.federalDefendant);

  EXPECT_FALSE(input.dui);

  // No "medical negligence" in this text, so the flag clears.
  analysis.facts.incidentType = "Slip and fall (premises)";
  EXPECT_FALSE(ruleInputFromAnalysis(analysis).medical);
  // With no incident type, every derived flag stays false because the optional is empty.
  analysis.facts.incidentType.reset();
  EXPECT_FALSE(ruleInputFromAnalysis(analysis).medical);
  EXPECT_FALSE(ruleInputFromAnalysis(analysis).dui);

  // The incident type names the DUI arrest, in any letter case.
  analysis.facts.incidentType = "dui ARREST";
  // Lowercased, "dui ARREST" equals "dui arrest" exactly, so the flag is set.
  EXPECT_TRUE(ruleInputFromAnalysis(analysis).dui);
  EXPECT_FALSE(ruleInputFromAnalysis(analysis).eviction);
  // "Criminal charge" is not the DUI text, so the flag stays false even in a criminal setting.
  analysis.facts.incidentType = "Criminal charge";
  EXPECT_FALSE(ruleInputFromAnalysis(analysis).dui);

  // Lowercased, "EVICTION" equals "eviction", so only the eviction flag is set.
  analysis.facts.incidentType = "EVICTION";
  EXPECT_TRUE(ruleInputFromAnalysis(analysis).eviction);
  EXPECT_FALSE(ruleInputFromAnalysis(analysis).dui);
}

}  // namespace
}  // namespace calvero
