/*
 * These tests pin down matter building, matter numbering, summary-part derivation and the
 * missing-item list. They use small helpers that build a New York firm, an intake from "A:"/"C:"
 * turns and stored matters for the conflict check. Every build gets the same number and the fixed
 * instant kNow, so ids, timestamps and due days stay the same from run to run. Expectations
 * compare whole sentences and cite lists, so any change in wording or citing in the building code
 * shows up here as a string or list mismatch.
 */
#include "core/rules/matter_build.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace calvero {
namespace {

// Passed as the building instant. updatedAt and conflictCheckedAt are expected to equal it, and
// createdAt falls back to it when the intake's receivedAt is empty.
constexpr const char* kNow = "2026-06-13T02:00:00.000Z";
// Friday, June 12, 2026, 9:05 PM in New York.
constexpr const char* kFridayEvening = "2026-06-13T01:05:00.000Z";

// By default the firm serves Florida only and lists four areas. Passing a narrower list moves a
// call's area outside the practice, which is how the refer cases are made.
Firm firm(std::vector<std::string> areas = {"personal-injury", "family", "criminal", "immigration"}) {
  Firm f;
  f.id = "firm";
  f.name = "Your firm";
  f.state = "FL";
  f.areas = std::move(areas);
  f.serviceStates = {"FL"};
  f.timezone = "America/New_York";
  return f;
}

// An intake from turns written "A: …" (the firm's side) and "C: …".
Intake intake(const std::vector<std::string>& turns, std::string started_at = kFridayEvening,
              std::string source = "voice-line") {
  Intake in;
  in.id = "call_7Hq2-kd93";
  in.firmId = "firm";
  in.source = std::move(source);
  in.startedAt = std::move(started_at);
  in.receivedAt = "2026-06-13T01:10:00.000Z";
  for (const auto& turn : turns) {
    TranscriptLine line;
    // Only a "A: " prefix makes the firm's side. Any other turn counts as the caller, whatever its
    // prefix.
    line.speaker = turn.rfind("A: ", 0) == 0 ? "agent" : "caller";
    // Drops the three-character prefix ("A: " or "C: ") so the line holds only the spoken words.
    line.text = turn.substr(3);
    line.n = static_cast<int>(in.lines.size()) + 1;
    in.lines.push_back(line);
  }
  return in;
}

Matter build(const Intake& in, const Firm& f = firm(), const std::vector<Matter>& matters = {}) {
  // The number and instant are fixed, so only the intake, firm and stored matters vary between
  // cases.
  auto built = buildMatter(in, f, matters, "CV-2026-0001", kNow);
  EXPECT_TRUE(built.has_value()) << (built.has_value() ? "" : built.error().message);
  // On failure the test is marked failed with the error message, and an empty Matter comes back so
  // later expectations still run.
  return built.has_value() ? std::move(*built) : Matter{};
}

std::vector<std::string> sentences(const Matter& m) {
  std::vector<std::string> out;
  for (const auto& part : m.summaryParts) out.push_back(part.text);
  return out;
}

// A stored matter that names `name` with `role`.
Matter storedMatter(const std::string& id, const std::string& no, const std::string& name,
                    const std::string& role) {
  // One party whose id is "<id>-p1". Conflict cases vary only the name and the role, which decides
  // whether a match is adverse.
  Matter m;
  m.id = id;
  m.no = no;
  m.title = "Stored — matter";
  Party p;
  p.id = id + "-p1";
  p.name = name;
  p.role = role;
  p.kind = "person";
  m.parties.push_back(p);
  return m;
}

const std::vector<std::string> kOrtegaCall = {
    "A: Can I have your full name?",
    "C: My name is Maribel Ortega.",
    "A: Tell me what happened.",
    "C: I slipped on a wet floor today and hurt my back.",
    "A: Where did it happen?",
    "C: It was at the grocery store on NW 36th Street, Doral.",
    "A: What's the best number to reach you?",
    "C: 786 555 0112.",
};

TEST(BuildMatter, TheWorkedExample) {
  Intake in = intake(kOrtegaCall);
  in.callerNumber = "(786) 555-0112";
  in.durationSecs = 250;
  const Matter m = build(in);

  // The middle part is the intake id "call_7Hq2-kd93" with its non-alphanumerics dropped; the
  // suffix is compared exactly as it stands.
  EXPECT_EQ(m.id, "m_call7Hq2kd93_mqbnl7xc");
  EXPECT_EQ(m.title, "Ortega — slip and fall (premises), Doral");
  ASSERT_GE(m.summaryParts.size(), 2u);
  EXPECT_EQ(m.summaryParts[0].text,
            "Maribel Ortega called the intake line at 9:05 PM on Friday, June 12, 2026 from (786) 555-0112.");
  EXPECT_EQ(m.summaryParts[0].cite, CiteList{2});
  EXPECT_EQ(m.summaryParts[1].text,
            "A slip and fall (premises) on June 12, 2026 — at the grocery store on NW 36th Street, Doral.");
  EXPECT_EQ(m.summaryParts[1].cite, CiteList{4});
  // The flat summary is the parts joined by single spaces.
  EXPECT_EQ(m.summary, m.summaryParts[0].text + " " + m.summaryParts[1].text);

  EXPECT_EQ(m.firmId, "firm");
  EXPECT_EQ(m.no, "CV-2026-0001");
  EXPECT_EQ(m.status, "new");
  EXPECT_EQ(m.area, "personal-injury");
  // createdAt comes from the intake's receivedAt, not from its start or from now.
  EXPECT_EQ(m.createdAt, "2026-06-13T01:10:00.000Z");
  EXPECT_EQ(m.updatedAt, kNow);
  EXPECT_EQ(m.conflictCheckedAt, kNow);
  EXPECT_EQ(m.qualification.decision, "in");
  EXPECT_TRUE(m.documents.empty());
  ASSERT_EQ(m.intakes.size(), 1u);
  EXPECT_EQ(m.intakes[0].id, in.id);
  EXPECT_FALSE(m.synthetic);
  ASSERT_EQ(m.parties.size(), 1u);
  EXPECT_EQ(m.parties[0].id, m.id + "-p1");
  EXPECT_FALSE(m.deadlines.empty());

  // Friday evening: due Monday.
  EXPECT_EQ(m.nextAction.due, "2026-06-15");
  EXPECT_EQ(m.nextAction.text, "Call Maribel Ortega back at (786) 555-0112 to schedule the consultation.");

  ASSERT_EQ(m.timeline.size(), 1u);
  const TimelineEntry& t = m.timeline[0];
  EXPECT_EQ(t.id, m.id + "-t1");
  // The timeline entry is stamped with the call's start, not with the time it was received or
  // built.
  EXPECT_EQ(t.at, kFridayEvening);
  EXPECT_EQ(t.kind, "call");
  EXPECT_EQ(t.title, "Call to the intake line, 9:05 PM");
  // 250 seconds shows as 4 min (250 / 60 = 4.17, truncated). The hand-added call below shows 29
  // seconds as 0 min.
  EXPECT_EQ(t.detail, "8 transcript lines · 4 min · from (786) 555-0112");
  EXPECT_EQ(t.intakeId, in.id);
}

TEST(BuildMatter, ACallAddedByHand) {
  // The "upload" source changes the opening sentence to "called the firm" and changes the timeline
  // kind and title.
  Intake in = intake({"C: Hello?"}, "2026-06-12T13:05:00.000Z", "upload");
  in.id = "upload-mqaxvalc-1";
  in.receivedAt = "";
  in.durationSecs = 29;
  Firm f = firm();
  f.synthetic = true;
  const Matter m = build(in, f);
  // "upload-mqaxvalc-1" keeps only its letters and digits. The suffix matches the next test, which
  // starts at the same instant.
  EXPECT_EQ(m.id, "m_uploadmqaxvalc1_mqaxvalc");
  EXPECT_EQ(m.createdAt, kNow);
  EXPECT_TRUE(m.synthetic);
  // With no caller number and no name, the sentence has no "from" clause and names "A caller".
  EXPECT_EQ(m.summaryParts[0].text, "A caller called the firm at 9:05 AM on Friday, June 12, 2026.");
  EXPECT_EQ(m.timeline[0].kind, "upload");
  EXPECT_EQ(m.timeline[0].title, "Call recording added (call at 9:05 AM)");
  EXPECT_EQ(m.timeline[0].detail, "1 transcript lines · 0 min");

  // The intake part is the last 16 letters and digits of the intake's id.
  in.id = "voice/2026-06-12/abcdefghijklmnop-XYZ";
  // The letters and digits are voice20260612abcdefghijklmnopXYZ. The last 16 are "defghijklmnop"
  // (13) plus "XYZ" (3).
  EXPECT_EQ(build(in, f).id, "m_defghijklmnopXYZ_mqaxvalc");
}

TEST(BuildMatter, AnIdAlreadyTakenGetsANumber) {
  // Two calls added by hand in the same minute with as many lines share the
  // id made of their parts; neither may replace the other.
  const Intake in = intake({"C: Hello?"}, "2026-06-12T13:05:00.000Z", "upload");
  const std::string base = "m_call7Hq2kd93_mqaxvalc";
  // The id with no stored matters is checked first, because the numbered ids below are built on
  // it.
  EXPECT_EQ(build(in).id, base);

  std::vector<Matter> matters = {storedMatter(base, "CV-2026-0001", "Zed Zulu", "client")};
  Matter m = build(in, firm(), matters);
  // The "-2" belongs to the matter id itself, so ids derived from it, such as the timeline
  // entry's, carry it too.
  EXPECT_EQ(m.id, base + "-2");
  EXPECT_EQ(m.timeline[0].id, base + "-2-t1");

  matters.push_back(storedMatter(base + "-2", "CV-2026-0002", "Zed Zulu", "client"));
  // With both the base and "-2" taken, the next free suffix is "-3".
  EXPECT_EQ(build(in, firm(), matters).id, base + "-3");
}

TEST(BuildMatter, NextActionDueDay) {
  struct Case {
    const char* start;
    const char* due;
  } cases[] = {
      {"2026-06-09T12:59:00.000Z", "2026-06-09"},  // Tuesday 8:59 AM
      {"2026-06-09T13:00:00.000Z", "2026-06-10"},  // Tuesday 9:00 AM
      {"2026-06-12T12:59:00.000Z", "2026-06-12"},  // Friday 8:59 AM
      {"2026-06-12T19:00:00.000Z", "2026-06-15"},  // Friday 3:00 PM
      {"2026-06-13T14:00:00.000Z", "2026-06-15"},  // Saturday
      {"2026-06-14T12:00:00.000Z", "2026-06-15"},  // Sunday 8:00 AM
  };
  for (const Case& c : cases) {
    EXPECT_EQ(build(intake({"C: Hello?"}, c.start)).nextAction.due, c.due) << c.start;
  }
}

TEST(BuildMatter, ACallerWithoutAName) {
  const Matter m = build(intake({"A: Tell me what happened.", "C: I slipped in a store."}, "2026-06-12T13:05:00.000Z"));
  EXPECT_EQ(m.summaryParts[0].text, "A caller called the intake line at 9:05 AM on Friday, June 12, 2026.");
  // No line names the caller, so the opening sentence cites nothing.
  EXPECT_TRUE(m.summaryParts[0].cite.empty());
  // "caller" stands in for the surname, and the title has no place because none was given.
  EXPECT_EQ(m.title, "caller — slip and fall (premises)");
  EXPECT_EQ(m.nextAction.text, "Call the caller back to schedule the consultation.");
  EXPECT_EQ(m.nextAction.why, "New intake within the firm's practice areas.");
}

TEST(BuildMatter, TheIncidentSentence) {
  struct Case {
    std::vector<std::string> turns;
    std::optional<std::string> sentence;
  } cases[] = {
      {{"A: Your name?", "C: Dana Whitfield."}, std::nullopt},
      {{"A: Tell me what happened.", "C: It's hard to say."}, "The matter."},
      {{"A: Tell me what happened.", "C: He ran a red light and hit me."}, "An intersection collision."},
      {{"A: Tell me what happened.", "C: I was arrested for DUI."}, "A dui arrest."},
      {{"A: Where did it happen?", "C: In Doral.", "A: When did it happen?", "C: The crash was June 3."},
       "A motor vehicle collision on June 3, 2026 — In Doral."},
  };
  for (const Case& c : cases) {
    const Matter m = build(intake(c.turns));
    if (c.sentence) {
      ASSERT_GE(m.summaryParts.size(), 2u) << *c.sentence;
      EXPECT_EQ(m.summaryParts[1].text, *c.sentence);
    } else {
      EXPECT_EQ(m.summaryParts.size(), 1u) << m.summary;
    }
  }
}

TEST(BuildMatter, SummaryOfPartiesInjuriesTreatmentAndCustody) {
  const Matter m = build(intake({
      "A: Who was the other driver?", "C: The driver was John Smith and the truck belongs to Acme Trucking.",  // 2
      "A: Do you have insurance?", "C: I have Geico. The other driver had Progressive.",                        // 4
      "A: Were you hurt?", "C: Yeah, yeah, my neck hurts. Um I broke my wrist.",                               // 6
      "A: Have you seen a doctor?", "C: I went to the ER.",                                                      // 8
      "A: Is anyone in custody?", "C: Yes, he is.",                                                              // 10
  }));
  EXPECT_EQ(sentences(m), (std::vector<std::string>{
                              "A caller called the intake line at 9:05 PM on Friday, June 12, 2026.",
                              "On the other side: Acme Trucking (business); John Smith (driver).",
                              "Their carrier is Progressive.",
                              "Injuries, in the caller's words: \u201Cmy neck hurts.\u201D \u201CI broke my wrist.\u201D",
                              "Treatment so far: I went to the ER.",
                              "Someone is in custody.",
                          }))
      << m.summary;
  // Without an incident type or a narrative there is no incident sentence.
  ASSERT_EQ(m.summaryParts.size(), 6u);
  EXPECT_EQ(m.summaryParts[1].cite, CiteList{2});
  EXPECT_EQ(m.summaryParts[2].cite, CiteList{4});
  EXPECT_EQ(m.summaryParts[3].cite, CiteList{6});
  EXPECT_EQ(m.summaryParts[4].cite, CiteList{8});
  EXPECT_EQ(m.summaryParts[5].cite, CiteList{10});

  const Matter untreated = build(intake({"A: Have you seen a doctor?", "C: No, not yet."}));
  // A negative answer to the doctor question yields its own sentence, which cites the answer line.
  EXPECT_EQ(untreated.summaryParts.back().text, "No medical treatment yet.");
  EXPECT_EQ(untreated.summaryParts.back().cite, CiteList{2});
}

TEST(BuildMatter, NextActionCases) {
  const std::vector<std::string> call = {
      "A: Your full name?", "C: Dana Whitfield.",   "A: Phone number?", "C: 786-555-0112.",
      "A: Tell me what happened.", "C: A car rear-ended me in Miami.",
      "A: What's the best time to call you back?", "C: Anytime after 5.",
  };
  // No flags, inside the practice.
  Matter m = build(intake(call));
  // The transcript's "786-555-0112" is shown as "(786) 555-0112". From "Anytime after 5" only
  // "after 5" is kept, in parentheses.
  EXPECT_EQ(m.nextAction.text,
            "Call Dana Whitfield back at (786) 555-0112 to schedule the consultation (after 5).");

  // A best time that is only a filler shows nothing.
  std::vector<std::string> anytime = call;
  anytime.back() = "C: Anytime.";
  EXPECT_EQ(build(intake(anytime)).nextAction.text,
            "Call Dana Whitfield back at (786) 555-0112 to schedule the consultation.");
  // "UM" is dropped and both words are lower-cased, É included. The two spellings that differ only
  // by the accent are both kept.
  anytime.back() = "C: UM, Evenings, ÉVENINGS.";
  EXPECT_EQ(build(intake(anytime)).nextAction.text,
            "Call Dana Whitfield back at (786) 555-0112 to schedule the consultation (evenings, évenings).");

  // Another area: refer.
  m = build(intake(call), firm({"family"}));
  EXPECT_EQ(m.qualification.decision, "refer");
  EXPECT_EQ(m.nextAction.text, "Call Dana Whitfield back at (786) 555-0112 with a referral.");
  EXPECT_EQ(m.nextAction.why, m.qualification.reason);

  // A vendor: out.
  m = build(intake({"A: How can we help?", "C: I'm selling marketing services."}));
  EXPECT_EQ(m.qualification.decision, "out");
  EXPECT_EQ(m.nextAction.text, "Route this call — Vendor or solicitation call, not a prospective client.");

  // A flag that is not adverse: both on the client's side.
  const std::vector<Matter> friendly = {storedMatter("m_a", "CV-2026-0003", "Dana Whitfield", "client")};
  // A non-adverse name match outranks the refer that the family-only firm would otherwise give.
  m = build(intake(call), firm({"family"}), friendly);
  ASSERT_EQ(m.conflicts.size(), 1u);
  EXPECT_FALSE(m.conflicts[0].adverse);
  EXPECT_EQ(m.nextAction.text, "Review 1 possible conflict, then call Dana Whitfield back at (786) 555-0112.");
  EXPECT_EQ(m.nextAction.why, "Possible name matches need an attorney's look.");

  std::vector<Matter> two = friendly;
  // A spouse is also on the client's side, so there are two non-adverse flags and the wording
  // becomes plural.
  two.push_back(storedMatter("m_b", "CV-2026-0004", "Dana Whitfield", "spouse"));
  EXPECT_EQ(build(intake(call), firm(), two).nextAction.text,
            "Review 2 possible conflicts, then call Dana Whitfield back at (786) 555-0112.");

  // An adverse flag comes before everything, a refer included.
  std::vector<Matter> adverse = friendly;
  // An opposing role makes the flag adverse. The action then names the caller's first name and the
  // stored matter's number.
  adverse.push_back(storedMatter("m_c", "CV-2026-0007", "Dana Whitfield", "opposing driver"));
  m = build(intake(call), firm({"family"}), adverse);
  EXPECT_EQ(m.nextAction.text,
            "Clear the conflict check before anyone calls Dana back: Dana Whitfield is on CV-2026-0007.");
  EXPECT_EQ(m.nextAction.why, "An adverse party match must be resolved by an attorney before substantive contact.");
  // Even an out call, a vendor here, is held behind an adverse match.
  m = build(intake({"A: Your full name?", "C: Dana Whitfield.", "A: How can we help?",
                    "C: I'm selling marketing services."}),
            firm(), adverse);
  EXPECT_EQ(m.qualification.decision, "out");
  EXPECT_EQ(m.nextAction.text.rfind("Clear the conflict check before anyone calls Dana back", 0), 0u);

  // The first escalation gives the reason.
  m = build(intake({"A: Were you hurt?", "C: I broke my leg in the crash."}));
  // The first escalation's text becomes the reason; the transcript line's final stop is not
  // doubled.
  EXPECT_EQ(m.nextAction.why, "Serious injury reported: I broke my leg in the crash.");
}

// The shortest periods of a call: the closest deadline is urgent, leads the
// escalations and gives the next action its reason; the next one is soon.
TEST(BuildMatter, TheClosestDeadlineLeadsTheEscalationsAndTheNextAction) {
  struct Case {
    std::vector<std::string> turns;
    std::vector<std::string> area;
    std::vector<std::string> deadlines;
    const char* first_escalation;
    const char* next_action;
  } cases[] = {
      // A DUI arrest two days before the call: 10 days to ask for a review of
      // the licence, and formal charges within 30 or 60 days.
      {{"A: Can I have your full name?", "C: My name is Tyler Morrow.", "A: Tell me what happened.",
        "C: I was arrested for DUI on June 10 in Coral Gables."},
       {"criminal"},
       {"fl-dui-license-review-10d 2026-06-20", "fl-formal-charges-custody-30d 2026-07-10",
        "fl-formal-charges-release-60d 2026-08-09"},
       "Request a review of the license suspension (10 days) falls on June 20, 2026 — 8 days from "
       "now (verify).",
       "Call Tyler Morrow back to schedule the consultation."},
      // Eviction papers served the Thursday before the call: 5 weekdays to
      // answer, the 20-day answer after it.
      {{"A: Can I have your full name?", "C: My name is Rosa Ruiz.", "A: Tell me what happened.",
        "C: My landlord wants to evict me and I was served with papers on June 11."},
       {"real-estate"},
       {"fl-eviction-answer-5d 2026-06-18", "fl-civil-answer-20d 2026-07-01"},
       "Answer to an eviction complaint (5 days) falls on June 18, 2026 — 6 days from now "
       "(verify).",
       "Call Rosa Ruiz back to schedule the consultation."},
  };
  for (const Case& c : cases) {
    const Matter m = build(intake(c.turns), firm(c.area));
    std::vector<std::string> deadlines;
    for (const auto& d : m.deadlines) deadlines.push_back(d.ruleId + " " + d.due);
    EXPECT_EQ(deadlines, c.deadlines) << c.next_action;
    ASSERT_EQ(m.escalations.size(), 2u) << c.next_action;
    EXPECT_EQ(m.escalations[0].level, "urgent");
    EXPECT_EQ(m.escalations[0].reason, c.first_escalation);
    EXPECT_EQ(m.escalations[0].cite, CiteList{4});
    EXPECT_EQ(m.escalations[1].level, "soon");
    EXPECT_EQ(m.nextAction.text, c.next_action);
    // The call is inside the firm's areas, so the text is a plain callback while the reason is the
    // urgent deadline.
    EXPECT_EQ(m.nextAction.why, c.first_escalation);
  }
}

TEST(BuildMatter, TitlePlace) {
  struct Case {
    std::string location;
    std::string title;
  } cases[] = {
      {"at the grocery store on NW 36th Street, Doral", "Whitfield — other, Doral"},
      {"on I-95 near exit 4", "Whitfield — other, exit 4"},
      {"by the lake AT The Pier", "Whitfield — other, Pier"},
      // The last piece with ", " must be shorter than 34 characters.
      {"in Doral at " + std::string(31, 'x'), "Whitfield — other, " + std::string(31, 'x')},
      {"in Doral at " + std::string(32, 'x'), "Whitfield — other"},
      // Empty pieces are dropped; nothing left is no place.
      {"Doral, ", "Whitfield — other, Doral"},
      {" at ,", "Whitfield — other"},
  };
  // The call names no practice area: the area's label stands for the incident.
  for (const Case& c : cases) {
    const Matter m =
        build(intake({"A: Your name?", "C: Dana Whitfield.", "A: Where was it?", "C: " + c.location + "."}));
    EXPECT_EQ(m.title, c.title) << c.location;
  }
}

TEST(BuildMatter, FailsOnAnUnknownZoneOrStart) {
  Firm f = firm();
  f.timezone = "Mars/Olympus_Mons";
  // An unknown zone and an unreadable start each make buildMatter return an error instead of a
  // matter.
  EXPECT_FALSE(buildMatter(intake({"C: Hi"}), f, {}, "CV-2026-0001", kNow).has_value());
  EXPECT_FALSE(buildMatter(intake({"C: Hi"}, "not a time"), firm(), {}, "CV-2026-0001", kNow).has_value());
}

TEST(NextMatterNumber, FollowsTheLargestOfTheYear) {
  const std::vector<std::string> numbers = {"CV-2026-0030", "CV-2025-0142", "CV-2026-12a", "cv-2026-0099",
                                            "CV-2026-",     "XCV-2026-0500", "CV-2026-0099 ", "CV-2026-0007"};
  // Only exact "CV-2026-" plus digits count, so the largest is 0030. The lower-case, prefixed,
  // trailing-space, empty and non-digit entries are all ignored.
  EXPECT_EQ(nextMatterNumber(numbers, 2026), "CV-2026-0031");
  EXPECT_EQ(nextMatterNumber(numbers, 2027), "CV-2027-0001");
  EXPECT_EQ(nextMatterNumber(numbers, 2025), "CV-2025-0143");
  EXPECT_EQ(nextMatterNumber({}, 2026), "CV-2026-0001");
  // Numbers grow past four digits rather than wrapping.
  EXPECT_EQ(nextMatterNumber({"CV-2026-9999"}, 2026), "CV-2026-10000");
  // Leading zeros are compared by value: 00000041 is 41, larger than 40. The result is padded back
  // to four digits.
  EXPECT_EQ(nextMatterNumber({"CV-2026-00000041", "CV-2026-40"}, 2026), "CV-2026-0042");
  // No number is too large to follow.
  EXPECT_EQ(nextMatterNumber({"CV-2026-99999999999999999999"}, 2026), "CV-2026-100000000000000000000");
}

TEST(SummaryPartsOf, DerivedFromTheSummaryWhenMissing) {
  Matter m;
  // The split falls at sentence ends only: "e.g." does not split and the double space is absorbed.
  m.summary =
      "Ana Ruiz called the intake line at 9:05 AM on Friday, June 12, 2026. On the other side: Acme Co "
      "(business).  Treatment so far: ER visit, e.g. x-rays.";
  m.facts.clientNameCite = CiteList{2};
  m.facts.treatmentCite = CiteList{9, 7};
  Party acme;
  acme.name = "Acme Co";
  acme.role = "opposing business";
  acme.cite = CiteList{5, 3, 5};
  Party witness;
  witness.name = "Curt Hale";
  witness.role = "witness";
  witness.cite = CiteList{11};
  m.parties = {acme, witness};

  const auto parts = summaryPartsOf(m);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].text, "Ana Ruiz called the intake line at 9:05 AM on Friday, June 12, 2026.");
  // The opening sentence takes the client-name cite.
  EXPECT_EQ(parts[0].cite, CiteList{2});
  EXPECT_EQ(parts[1].text, "On the other side: Acme Co (business).");
  EXPECT_EQ(parts[1].cite, (CiteList{3, 5}));
  EXPECT_EQ(parts[2].text, "Treatment so far: ER visit, e.g. x-rays.");
  EXPECT_EQ(parts[2].cite, (CiteList{7, 9}));

  // The other tests, in order.
  m.summary =
      "A recording came in. Their carrier is Progressive. Injuries, in the caller's words: x. "
      "Someone is in custody. A slip and fall on June 3, 2026.";
  Party carrier;
  carrier.name = "Progressive";
  carrier.role = "insurer (opposing)";
  carrier.cite = CiteList{4};
  m.parties.push_back(carrier);
  m.facts.injuries = {Injury{"x", "minor", {6}}, Injury{"y", "minor", {8, 6}}};
  m.facts.custodyCite = CiteList{12};
  m.facts.narrativeCite = CiteList{14, 13};
  m.dates = {DateMention{"other", "2026-06-01", "Date mentioned", "June 1", {20}},
             DateMention{"incident", "2026-06-03", "Incident", "June 3", {15}}};
  std::vector<CiteList> cites;
  for (const auto& part : summaryPartsOf(m)) cites.push_back(part.cite);
  EXPECT_EQ(cites, (std::vector<CiteList>{{2}, {4}, {6, 8}, {12}, {13, 14, 15}}));

  // Stored parts are shown unchanged.
  m.summaryParts = {SummaryPart{"Stored.", {9, 1}}};
  ASSERT_EQ(summaryPartsOf(m).size(), 1u);
  EXPECT_EQ(summaryPartsOf(m)[0].cite, (CiteList{9, 1}));
}

TEST(MissingItems, NamesWhatIsMissingInOrder) {
  Matter m;
  // Nothing set gives all three items in this order.
  EXPECT_EQ(missingItems(m),
            (std::vector<std::string>{"Client name", "A phone number or email", "What happened"}));

  m.facts.clientName = "Dana Whitfield";
  // An email alone meets the contact requirement.
  m.facts.email = "dana@example.com";
  m.facts.narrative = "I slipped.";
  EXPECT_TRUE(missingItems(m).empty());

  ConflictFlag open;
  open.id = "a";
  m.conflicts = {open};
  EXPECT_EQ(missingItems(m), (std::vector<std::string>{"1 conflict flag to clear or confirm"}));
  m.conflicts.push_back(open);
  EXPECT_EQ(missingItems(m), (std::vector<std::string>{"2 conflict flags to clear or confirm"}));
  // A flag with a resolution no longer counts, so the count drops from 2 to 1.
  m.conflicts[0].resolution = ConflictResolution{"cleared", "Different person.", "Attorney", kNow};
  EXPECT_EQ(missingItems(m), (std::vector<std::string>{"1 conflict flag to clear or confirm"}));
}

}  // namespace
}  // namespace calvero
