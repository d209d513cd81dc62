/*
 * Drives qualify and escalate through tables of built calls and checks every field of the result.
 * callWith turns a list of answers into an IntakeAnalysis where each answer follows a neutral
 * agent question. defaultFirm gives a firm whose home and only service state is FL and which has
 * four practice areas, so the expected reason strings depend on those values. The escalation tests
 * fix one call day and compare the level, reason and cite of each escalation, in order, with an
 * expected list.
 */
#include "core/rules/qualification.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace calvero {
namespace {

// The two cite lists differ so that a case shows which cite the qualification carried: the area
// cite for most decisions, the location cite for a call that arose outside the service states.
const CiteList kAreaCite = {3, 4};
const CiteList kLocationCite = {6};

// One question per answer; each answer may hold several caller lines.
IntakeAnalysis callWith(std::vector<std::vector<std::string>> answers, std::string area,
                        std::optional<std::string> state = std::nullopt) {
  IntakeAnalysis analysis;
  analysis.area = std::move(area);
  analysis.areaCite = kAreaCite;
  analysis.facts.state = std::move(state);
  analysis.facts.locationCite = kLocationCite;
  int n = 1;
  for (const auto& lines : answers) {
    // Every question reads "Go ahead.", so any cue a case relies on can come only from the
    // caller's lines.
    QaPair pair{"other", TranscriptLine{"agent", "Go ahead.", std::nullopt, n++}, {}};
    for (const auto& text : lines) {
      pair.a.push_back(TranscriptLine{"caller", text, std::nullopt, n++});
    }
    analysis.qa.push_back(std::move(pair));
  }
  return analysis;
}

// The table reasons below quote this profile: "in FL" for a call with no state, "the firm
// practices in FL", and the four area labels in the not-a-firm-area reason.
Firm defaultFirm() {
  Firm firm;
  firm.id = "firm";
  firm.name = "Your firm";
  firm.state = "FL";
  firm.areas = {"personal-injury", "family", "criminal", "immigration"};
  firm.serviceStates = {"FL"};
  firm.timezone = "America/New_York";
  return firm;
}

// Reasons are compared as whole strings with EXPECT_EQ, so these must match the code's text
// exactly, em dashes included.
const char* const kExistingClient =
    "Caller describes an existing matter with the firm — route to the matter's attorney, not "
    "intake.";
const char* const kOtherSide =
    "Caller is on the other side of a matter (counsel or carrier), not a prospective client.";
const char* const kVendor = "Vendor or solicitation call, not a prospective client.";
// Expected when no state is named on the call: the reason falls back to the firm's home state and
// asks for the location to be confirmed.
const char* const kInFloridaUnconfirmed =
    "Personal injury in FL — inside the firm's practice areas; location to confirm.";

struct QualifyCase {
  const char* name;
  IntakeAnalysis analysis;
  Qualification expected;
};

// The cases are grouped in the header's order. A case with cues for two tests, such as a vendor
// line followed by an existing-client line, checks that the earlier test wins. That case also
// checks that the call's own area is kept rather than the vendor's "other".
TEST(QualifyTest, FirstTestThatHoldsDecides) {
  const QualifyCase cases[] = {
      // 1. An existing client.
      {"i'm an existing client", callWith({{"Hi, I'm an existing client of yours."}}, "family"),
       {"out", "family", kExistingClient, kAreaCite}},
      {"im, the current client", callWith({{"IM THE CURRENT CLIENT"}}, "personal-injury"),
       {"out", "personal-injury", kExistingClient, kAreaCite}},
      {"my case with you", callWith({{"It's about my case with you folks"}}, "criminal"),
       {"out", "criminal", kExistingClient, kAreaCite}},
      {"my attorney here", callWith({{"My attorney here is Ms. Diaz"}}, "criminal"),
       {"out", "criminal", kExistingClient, kAreaCite}},
      {"calling about my case", callWith({{"I'm calling about my case."}}, "other"),
       {"out", "other", kExistingClient, kAreaCite}},
      {"the phrase across two lines of one answer",
       callWith({{"I'm an existing", "client, I think"}}, "family"),
       {"out", "family", kExistingClient, kAreaCite}},
      {"existing client wins over vendor; area kept",
       callWith({{"I'm selling ads."}, {"Well, I'm the current client too."}}, "personal-injury"),
       {"out", "personal-injury", kExistingClient, kAreaCite}},
      // 2. The other side.
      {"opposing counsel", callWith({{"This is opposing counsel on the Reyes file"}}, "family"),
       {"out", "family", kOtherSide, kAreaCite}},
      {"i represent the plaintiff", callWith({{"I represent the plaintiff."}}, "personal-injury"),
       {"out", "personal-injury", kOtherSide, kAreaCite}},
      {"on behalf of the insurance company",
       callWith({{"I'm calling on behalf of the insurance company"}}, "personal-injury"),
       {"out", "personal-injury", kOtherSide, kAreaCite}},
      {"on behalf of adjuster", callWith({{"calling on behalf of adjuster Kim"}}, "other"),
       {"out", "other", kOtherSide, kAreaCite}},
      // 3. A vendor: area "other" whatever the call's area, no cite.
      {"seo", callWith({{"We do SEO for firms like yours"}}, "personal-injury"),
       {"out", "other", kVendor, std::nullopt}},
      {"advertis… stem", callWith({{"About your advertisements on the radio"}}, "family"),
       {"out", "other", kVendor, std::nullopt}},
      {"leads for your firm", callWith({{"We have leads for your firm"}}, "immigration"),
       {"out", "other", kVendor, std::nullopt}},
      // 4. No practice area.
      {"area other", callWith({{"I just have a question"}}, "other"),
       {"refer", "other",
        "The call did not describe a matter clearly enough to place it in a practice area — "
        "review the transcript.",
        kAreaCite}},
      // 5. An area of the firm, inside or outside its service states.
      {"firm area, no state named",
       callWith({{"I was rear-ended on the highway"}}, "personal-injury"),
       {"in", "personal-injury", kInFloridaUnconfirmed, kAreaCite}},
      {"firm area, served state", callWith({{"It happened in Tampa"}}, "family", "FL"),
       {"in", "family", "Family law in FL — inside the firm's practice areas and service area.",
        kAreaCite}},
      {"firm area, another state",
       callWith({{"It happened in Atlanta"}}, "personal-injury", "GA"),
       {"refer", "personal-injury",
        "Personal injury, but it arose in GA; the firm practices in FL. Refer to counsel there.",
        kLocationCite}},
      // 6. Another area.
      {"not a firm area", callWith({{"My boss fired me"}}, "employment"),
       {"refer", "employment",
        "Employment is not one of the firm's practice areas (Personal injury, Family law, "
        "Criminal defense, Immigration). Refer out.",
        kAreaCite}},
      // Phrases match only whole and exact: near misses fall through.
      {"near misses of an existing client fall to the vendor test",
       callWith({{"I'm a current client? No. I'm an existing clientele. We went to Seoul."},
                 {"He was advertised nothing; not seo-ish"}},
                "personal-injury"),
       {"out", "other", kVendor, std::nullopt}},
      {"near misses of every cue",
       callWith({{"I'm a current client? No. I'm an existing clientele. We went to Seoul."},
                 {"Our case with you is new. My cases here."}},
                "personal-injury"),
       {"in", "personal-injury", kInFloridaUnconfirmed, kAreaCite}},
  };
  // Each case gets a fresh defaultFirm, so no case can change the profile another case sees.
  for (const auto& c : cases) {
    const Qualification q = qualify(c.analysis, defaultFirm());
    EXPECT_EQ(q.decision, c.expected.decision) << c.name;
    EXPECT_EQ(q.area, c.expected.area) << c.name;
    EXPECT_EQ(q.reason, c.expected.reason) << c.name;
    // cite is an optional. The vendor cases expect std::nullopt, while every other decision in the
    // table carries a cite list.
    EXPECT_EQ(q.cite, c.expected.cite) << c.name;
  }
}

// Cue phrases put in the agent's question, and in a question with no answers, must not move the
// call out of "in". Only caller answers count.
TEST(QualifyTest, SearchesOnlyTheCallersAnswers) {
  IntakeAnalysis analysis = callWith({{"I slipped at the store"}}, "personal-injury");
  analysis.qa[0].q.text = "Are you an existing client, or opposing counsel, or selling something?";
  // A question left unanswered is not searched either.
  analysis.qa.push_back(QaPair{"other", TranscriptLine{"agent", "I'm an existing client?",
                                                       std::nullopt, 9},
                               {}});
  // The question added above has an empty answer list. It is still in qa, so the search must skip
  // agent lines, not merely questions that happen to come first.
  EXPECT_EQ(qualify(analysis, defaultFirm()).decision, "in");
}

// Shows the profile feeding the reason. Service states are joined with ", ", giving "FL, GA".
TEST(QualifyTest, FirmProfileShapesTheReason) {
  Firm firm = defaultFirm();
  firm.serviceStates = {"FL", "GA"};
  Qualification q = qualify(callWith({{"In Brooklyn"}}, "criminal", "NY"), firm);
  EXPECT_EQ(q.reason,
            "Criminal defense, but it arose in NY; the firm practices in FL, GA. Refer to counsel "
            "there.");
  // The place was not stated: no location cite.
  IntakeAnalysis unplaced = callWith({{"In Brooklyn"}}, "criminal", "NY");
  // With no location cite, an out-of-state refer has no cite at all. It does not fall back to the
  // area cite.
  unplaced.facts.locationCite.reset();
  EXPECT_EQ(qualify(unplaced, firm).cite, std::nullopt);

  // The home state stands in for a call that names no state.
  firm.state = "GA";
  // firm.state is now GA, so a call with no state is placed "in GA", even though the service
  // states still list FL first.
  EXPECT_EQ(qualify(callWith({{"A dog bit me"}}, "personal-injury"), firm).reason,
            "Personal injury in GA — inside the firm's practice areas; location to confirm.");

  // A firm with no practice areas refers every call.
  firm.areas.clear();
  // With the area list cleared, even a served state is referred, and the reason keeps its
  // parentheses around an empty list.
  q = qualify(callWith({{"A dog bit me"}}, "personal-injury", "FL"), firm);
  EXPECT_EQ(q.decision, "refer");
  EXPECT_EQ(q.reason, "Personal injury is not one of the firm's practice areas (). Refer out.");
}

// Escalations ---------------------------------------------------------------

const char* const kCallDay = "2026-06-12";

// Joins level and reason as "level: reason", so one vector comparison checks both fields and their
// order.
std::vector<std::string> levelsAndReasons(const std::vector<Escalation>& escalations) {
  std::vector<std::string> out;
  for (const auto& e : escalations) out.push_back(e.level + ": " + e.reason);
  return out;
}

// The id is built from the due date, and the source cite defaults to {5}. Tests pass their own
// cite when they check that the escalation cites the deadline's source line.
Deadline dueOn(std::string title, std::string due, CiteList source = {5}) {
  Deadline d;
  d.id = "rule:" + due;
  d.title = std::move(title);
  d.due = std::move(due);
  d.sourceLine = std::move(source);
  return d;
}

// A death produces a single escalation and also covers the severe injuries. Its cite is the first
// severe injury's cite, {3}; the minor injury at {2} is skipped. With no injuries the death has no
// cite. Without a death, the first severe injury is quoted word for word, and a moderate injury
// alone raises nothing.
TEST(EscalateTest, DeathOutranksSeriousInjury) {
  IntakeAnalysis analysis;
  analysis.area = "personal-injury";
  analysis.death = true;
  analysis.facts.injuries = {{"a bruise", "minor", {2}},
                             {"He broke his neck.", "severe", {3}},
                             {"burns", "severe", {4}}};
  auto escalations = escalate(analysis, {}, kCallDay);
  ASSERT_EQ(escalations.size(), 1u);
  EXPECT_EQ(escalations[0].level, "urgent");
  EXPECT_EQ(escalations[0].reason, "A death was reported on the call.");
  EXPECT_EQ(escalations[0].cite, (CiteList{3}));

  analysis.facts.injuries.clear();
  escalations = escalate(analysis, {}, kCallDay);
  ASSERT_EQ(escalations.size(), 1u);
  EXPECT_EQ(escalations[0].cite, std::nullopt);

  analysis.death = false;
  analysis.facts.injuries = {{"a sprain", "moderate", {2}}, {"He broke his neck.", "severe", {3}}};
  escalations = escalate(analysis, {}, kCallDay);
  ASSERT_EQ(escalations.size(), 1u);
  EXPECT_EQ(escalations[0].level, "urgent");
  EXPECT_EQ(escalations[0].reason, "Serious injury reported: He broke his neck.");
  EXPECT_EQ(escalations[0].cite, (CiteList{3}));

  analysis.facts.injuries = {{"a sprain", "moderate", {2}}};
  EXPECT_TRUE(escalate(analysis, {}, kCallDay).empty());
}

// The call day is 2026-06-12. A deadline 0 to 14 days out is "urgent" and 15 to 30 days out is
// "soon". A day already past raises nothing, and so does day 31. July 12 is 30 days out: 18 days
// to June 30 plus 12. One day gets the singular "day".
TEST(EscalateTest, DeadlinesWithinThirtyDaysOfTheCall) {
  struct Case {
    const char* due;
    const char* expected;  // nullptr: nothing raised
  } cases[] = {
      {"2026-06-11", nullptr},  // already past on the day of the call
      {"2026-06-12", "urgent: Court date falls on June 12, 2026 — 0 days from now (verify)."},
      {"2026-06-13", "urgent: Court date falls on June 13, 2026 — 1 day from now (verify)."},
      {"2026-06-26", "urgent: Court date falls on June 26, 2026 — 14 days from now (verify)."},
      {"2026-06-27", "soon: Court date falls on June 27, 2026 — 15 days from now (verify)."},
      {"2026-07-12", "soon: Court date falls on July 12, 2026 — 30 days from now (verify)."},
      {"2026-07-13", nullptr},
  };
  IntakeAnalysis analysis;
  analysis.area = "criminal";
  for (const auto& c : cases) {
    // Each case raises one deadline with source lines {7, 9}; the escalation must cite exactly
    // those lines.
    const auto escalations = escalate(analysis, {dueOn("Court date", c.due, {7, 9})}, kCallDay);
    if (c.expected == nullptr) {
      EXPECT_TRUE(escalations.empty()) << c.due;
      continue;
    }
    ASSERT_EQ(escalations.size(), 1u) << c.due;
    EXPECT_EQ(levelsAndReasons(escalations)[0], c.expected);
    EXPECT_EQ(escalations[0].cite, (CiteList{7, 9})) << c.due;
  }
}

// Safety cues match whole words and ignore case. "threat" alone raises an escalation, but
// "threatened" does not. "hit"/"hurt" raise one only when followed by "me", as "hit men", "hurt my
// arm" and "hit metal" show. "afraid for my" raises one with "safety" or "life".
TEST(EscalateTest, NarrativeSafetyCues) {
  struct Case {
    const char* narrative;
    bool raised;
  } cases[] = {
      {"He threatened me last week", false},  // "threat" only as a whole word
      {"It was a threat, plain and simple", true},
      {"He hit me with a bottle", true},
      {"SHE HURT ME", true},
      {"I'm afraid for my safety", true},
      {"I am afraid for my life", true},
      {"The hit men story was on TV", false},
      {"He hurt my arm", false},
      {"The car hit metal", false},
  };
  for (const auto& c : cases) {
    IntakeAnalysis analysis;
    analysis.area = "family";
    analysis.facts.narrative = c.narrative;
    analysis.facts.narrativeCite = CiteList{2};
    const auto escalations = escalate(analysis, {}, kCallDay);
    if (!c.raised) {
      EXPECT_TRUE(escalations.empty()) << c.narrative;
      continue;
    }
    ASSERT_EQ(escalations.size(), 1u) << c.narrative;
    EXPECT_EQ(levelsAndReasons(escalations)[0], "urgent: Caller described a safety risk.");
    EXPECT_EQ(escalations[0].cite, (CiteList{2}));
  }
}

// Not yet treated raises a "soon" escalation citing treatmentCite, on personal-injury calls only;
// the same facts on a criminal call raise nothing.
TEST(EscalateTest, NoTreatmentCountsOnlyForPersonalInjury) {
  IntakeAnalysis analysis;
  analysis.area = "personal-injury";
  analysis.facts.noTreatmentYet = true;
  analysis.facts.treatmentCite = CiteList{8};
  auto escalations = escalate(analysis, {}, kCallDay);
  EXPECT_EQ(levelsAndReasons(escalations),
            (std::vector<std::string>{"soon: Caller has not been seen by a doctor yet."}));
  EXPECT_EQ(escalations[0].cite, (CiteList{8}));
  analysis.area = "criminal";
  EXPECT_TRUE(escalate(analysis, {}, kCallDay).empty());
}

// Sets every cue at once to pin the full order. The June 20 deadline is 8 days out and "urgent".
// The July 2 deadline is 20 days out and "soon". The 2028 limitations period raises nothing. The
// safety cue ("hit me") comes last even though it is urgent.
TEST(EscalateTest, ListKeepsItsOrder) {
  IntakeAnalysis analysis;
  analysis.area = "personal-injury";
  analysis.facts.narrative = "My ex hit me and took the kids";
  analysis.facts.narrativeCite = CiteList{2, 3};
  analysis.facts.injuries = {{"broken ribs.", "severe", {4}}};
  analysis.facts.custody = true;
  analysis.facts.custodyCite = CiteList{6};
  analysis.facts.noTreatmentYet = true;
  analysis.facts.minorsInvolved = true;
  const std::vector<Deadline> deadlines = {
      dueOn("PIP initial-treatment window (14 days)", "2026-06-20"),
      dueOn("Response to a served complaint (20 days)", "2026-07-02"),
      dueOn("Negligence limitations period (2 years)", "2028-06-05"),
  };
  const auto escalations = escalate(analysis, deadlines, kCallDay);
  EXPECT_EQ(levelsAndReasons(escalations),
            (std::vector<std::string>{
                "urgent: Serious injury reported: broken ribs.",
                "urgent: Someone is in custody right now.",
                "urgent: PIP initial-treatment window (14 days) falls on June 20, 2026 — 8 days "
                "from now (verify).",
                "soon: Response to a served complaint (20 days) falls on July 2, 2026 — 20 days "
                "from now (verify).",
                "soon: Caller has not been seen by a doctor yet.",
                "soon: A minor is involved.",
                "urgent: Caller described a safety risk.",
            }));
  // escalations[1] is custody, which cites custodyCite.
  EXPECT_EQ(escalations[1].cite, (CiteList{6}));
  EXPECT_EQ(escalations[4].cite, std::nullopt);  // no treatment answer to cite
  // The minor escalation cites the narrative lines {2, 3}.
  EXPECT_EQ(escalations[5].cite, (CiteList{2, 3}));
}

}  // namespace
}  // namespace calvero
