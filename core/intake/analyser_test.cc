/*
 * Tests analyseTranscript end to end by building short transcripts from "A:" and "C:" turns and
 * comparing the facts, parties, dates and flags it returns against expected values. Every
 * transcript is read against the same call start and zone. The call() and analyse() helpers turn
 * turn strings into numbered TranscriptLines and unwrap the Result, while findParty and rolesOf
 * read the party list for checks and failure messages. Table tests loop over Case rows and stream
 * the answer into each failure, so the failing row is named. The last tests feed malformed and
 * very large input and check only that the result stays bounded and can be written as JSON.
 */
#include "core/intake/analyser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <re2/re2.h>

#include "core/records/json.h"

namespace calvero {
namespace {

// Friday, June 12, 2026, 9:05 AM in New York.
constexpr const char* kStart = "2026-06-12T13:05:00.000Z";
// 13:05 UTC is 9:05 in New York, four hours behind UTC in June. The date tests expect a spoken
// "June 3" to land in the call's year, as 2026-06-03.
constexpr const char* kZone = "America/New_York";

// A transcript from turns written "A: …" (the firm's side) and "C: …" (the
// caller), numbered from 1.
std::vector<TranscriptLine> call(const std::vector<std::string>& turns) {
  // Builds lines in turn order, so a line's number is its position and the CiteList values in the
  // tests refer to these numbers.
  std::vector<TranscriptLine> lines;
  for (const auto& turn : turns) {
    TranscriptLine line;
    // rfind at position 0 is a prefix test. Any turn not starting with "A: ", including a
    // malformed prefix, is read as the caller.
    line.speaker = turn.rfind("A: ", 0) == 0 ? "agent" : "caller";
    // Drops three characters whichever prefix was used, so each turn must be at least three
    // characters long. "C: " gives an empty caller line.
    line.text = turn.substr(3);
    // The size is read before push_back, so the first line is 1, not 0.
    line.n = static_cast<int>(lines.size()) + 1;
    lines.push_back(line);
  }
  return lines;
}

// Analyses with the fixed start and zone used by every test except the failure test.
IntakeAnalysis analyse(const std::vector<std::string>& turns) {
  auto result = analyseTranscript(call(turns), kStart, kZone);
  // EXPECT rather than ASSERT lets the test go on. The error message is streamed only when there
  // is no value.
  EXPECT_TRUE(result.has_value()) << (result.has_value() ? "" : result.error().message);
  // On failure an empty analysis is returned, so the later checks fail on missing fields instead
  // of reading an empty Result.
  return result.has_value() ? std::move(*result) : IntakeAnalysis{};
}

// Returns the first party whose name matches exactly. The pointer points into a.parties and is
// valid only until that analysis is reassigned or destroyed.
const Party* findParty(const IntakeAnalysis& a, const std::string& name) {
  for (const auto& p : a.parties) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

// Lists each party as "name (role, kind); " and is used only as a failure message.
std::string rolesOf(const IntakeAnalysis& a) {
  std::string out;
  for (const auto& p : a.parties) out += p.name + " (" + p.role + ", " + p.kind + "); ";
  return out;
}

TEST(Analyser, ClientNameFromTheNameAnswer) {
  struct Case {
    std::string answer;
    std::optional<std::string> name;
  } cases[] = {
      // Letters spelled one by one are cut off with the words that lead to them.
      {"My name is Maria Lopez, that's L-O-P-E-Z.", "Maria Lopez"},
      {"It's Ana, spelled A-N-A.", "Ana"},
      // The first introduction followed by a capitalised word counts.
      {"I'm calling about my accident. My name is John.", "John"},
      {"this is Dana Whitfield", "Dana Whitfield"},
      {"My name is Carlos Alberto Rivera Mendez", "Carlos Alberto Rivera"},
      // Only the first letter of an introduction may be a capital.
      {"MY NAME IS Dana Whitfield", "Dana Whitfield"},
      // Without an introduction: a person name, then capitalised words.
      {"Sure, Dana Whitfield.", "Dana Whitfield"},
      {"Um, Kowalski.", "Kowalski"},
      {"Yeah it's uh, Okay, Prince!", "Prince"},
      {"it's just me", std::nullopt},
      // Accented names are not cut at the accent.
      {"My name is José García.", "José García"},
  };
  for (const Case& c : cases) {
    const IntakeAnalysis a = analyse({"A: Can I have your full name?", "C: " + c.answer});
    EXPECT_EQ(a.facts.clientName, c.name) << c.answer;
    if (c.name) {
      // The name is cited to the answer it came from.
      EXPECT_EQ(a.facts.clientNameCite, CiteList{2}) << c.answer;
      ASSERT_FALSE(a.parties.empty()) << c.answer;
      // The client is expected at the head of the party list.
      EXPECT_EQ(a.parties.front().role, "client") << c.answer;
    }
  }
}

// Callers' names in any script come through whole: as the client, as the
// other side, as witnesses, and one name written in two letter cases is one
// party.
TEST(Analyser, NamesOfEveryScriptAreKeptWhole) {
  struct Case {
    std::vector<std::string> turns;
    std::vector<std::string> parties;  // "name: role", client first
  } cases[] = {
      {{"A: Can I have your full name?", "C: My name is Ana María López."}, {"Ana María López: client"}},
      {{"A: Can I have your full name?", "C: This is Dolores Castañeda-Übermüller."},
       {"Dolores Castañeda-Übermüller: client"}},
      {{"A: Can I have your full name?", "C: My name is Zoë Ångström-Delacroix O’Shaughnessy."},
       {"Zoë Ångström-Delacroix O’Shaughnessy: client"}},
      {{"A: Can I have your full name?", "C: I'm Дмитрий Иванов."}, {"Дмитрий Иванов: client"}},
      {{"A: Can I have your full name?", "C: my name is ÉLODIE Durand"}, {"ÉLODIE Durand: client"}},
      {{"A: Who was the other driver?", "C: The driver was Kevin McDonald, and the car belonged to Ana Ruíz Muñoz."},
       {"Kevin McDonald: opposing driver", "Ana Ruíz Muñoz: opposing driver"}},
      {{"A: Did anyone see it?", "C: Yes, Renée O’Connor saw it all."}, {"Renée O’Connor: witness"}},
      {{"A: Who was the other party?", "C: The van said ÑANDÚ Logistics on the side.", "A: Tell me what happened.",
        "C: A Ñandú Logistics van hit me."},
       {"ÑANDÚ Logistics: opposing business"}},
  };
  // Compares whole party lists in order, so an extra, missing or reordered party fails the row.
  for (const Case& c : cases) {
    const IntakeAnalysis a = analyse(c.turns);
    std::vector<std::string> got;
    for (const auto& p : a.parties) got.push_back(p.name + ": " + p.role);
    EXPECT_EQ(got, c.parties) << c.turns.back();
  }
}

TEST(Analyser, FirstNameAnswerThatYieldsANameWins) {
  IntakeAnalysis a = analyse({"A: Your full name?", "C: Um, hold on.", "A: Your full name, please?",
                              "C: Dana Whitfield.", "A: May I have your name again?", "C: Maria Lopez."});
  EXPECT_EQ(a.facts.clientName, "Dana Whitfield");
  EXPECT_EQ(a.facts.clientNameCite, CiteList{4});
}

TEST(Analyser, PhoneAnswersAndTheFallback) {
  // Two phone questions: the later number is the caller's.
  IntakeAnalysis a = analyse({"A: What's the best number to reach you?", "C: 305-555-0142.",
                              "A: And a phone number for evenings?", "C: Use (786) 555-0112."});
  // The later phone answer replaces the earlier one. Its digits come back in the "(NNN) NNN-NNNN"
  // form.
  EXPECT_EQ(a.facts.phone, "(786) 555-0112");
  EXPECT_EQ(a.facts.phoneCite, CiteList{4});

  // No phone question: a number given with the best time is the phone.
  a = analyse({"A: What is the best time to call you back?", "C: After five at 305 555 0142."});
  // Space-separated digits are normalised to the same form.
  EXPECT_EQ(a.facts.phone, "(305) 555-0142");
  EXPECT_EQ(a.facts.phoneCite, CiteList{2});
  // The callback keeps the answer's words without the final period.
  EXPECT_EQ(a.facts.callback, "After five at 305 555 0142");

  // A number of the other side or of a witness is theirs, never the caller's.
  a = analyse({"A: Who was the other driver?", "C: John Smith, his number is 305-555-0199.",
               "A: Did anyone see it?", "C: Carla Diaz did, 305-555-0123."});
  // Both numbers in this call belong to named parties, so the caller has no phone.
  EXPECT_FALSE(a.facts.phone);
  ASSERT_NE(findParty(a, "John Smith"), nullptr);
  EXPECT_EQ(findParty(a, "John Smith")->phone, "(305) 555-0199");
  ASSERT_NE(findParty(a, "Carla Diaz"), nullptr);
  EXPECT_EQ(findParty(a, "Carla Diaz")->phone, "(305) 555-0123");

  // ... and the search goes on past them.
  a = analyse({"A: Who was the other driver?", "C: His number is 305-555-0199.", "A: Anything else?",
               "C: Call me on 786-555-0112."});
  EXPECT_EQ(a.facts.phone, "(786) 555-0112");
  EXPECT_EQ(a.facts.phoneCite, CiteList{4});
}

TEST(Analyser, EmailAndWhetherToConfirmIt) {
  IntakeAnalysis a =
      analyse({"A: What's your email?", "C: maria dot lopez at gmail dot com, not sure how to spell it."});
  // Spoken "dot" and "at" become symbols. The hedge at the end of the answer marks the address as
  // unconfirmed.
  EXPECT_EQ(a.facts.email, "maria.lopez@gmail.com");
  EXPECT_TRUE(a.facts.emailUnconfirmed);

  a = analyse({"A: What's your email?", "C: I don't have email.", "A: Anything else?", "C: Write to DW@Example.com."});
  EXPECT_EQ(a.facts.email, "dw@example.com");
  EXPECT_EQ(a.facts.emailCite, CiteList{4});
  // The expectation sets the flag here even though this answer has no hedge words.
  EXPECT_TRUE(a.facts.emailUnconfirmed);
}

TEST(Analyser, Injuries) {
  struct Case {
    std::string answer;
    std::vector<std::pair<std::string, std::string>> injuries;  // text, severity
  } cases[] = {
      {"No, I wasn't hurt, just shaken up.", {}},
      {"Not really.", {}},
      {"Yeah, my neck hurts. I broke my wrist.", {{"my neck hurts.", "moderate"}, {"I broke my wrist.", "severe"}}},
      {"Well, I have headaches. No cuts though.", {{"I have headaches.", "moderate"}}},
      {"Um,, some bruises.", {{"some bruises.", "minor"}}},
      // A sentence without a graded cue is kept as a minor injury.
      {"I feel off.", {{"I feel off.", "minor"}}},
      // The filler must stand alone: "Yesterday" is a word of its own.
      {"Yesterday my knee swelled.", {{"Yesterday my knee swelled.", "moderate"}}},
  };
  // The expected text is the injury sentence with leading fillers ("Yeah,", "Well,", "Um,,")
  // removed. Denials such as "No cuts though." drop out entirely.
  for (const Case& c : cases) {
    const IntakeAnalysis a = analyse({"A: Were you hurt?", "C: " + c.answer});
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& injury : a.facts.injuries) {
      got.emplace_back(injury.text, injury.severity);
      EXPECT_EQ(injury.cite, CiteList{2}) << c.answer;
    }
    EXPECT_EQ(got, c.injuries) << c.answer;
  }
}

// The severity table names a few body parts and words; callers describe the
// rest of their injuries in words of their own. Such a sentence is still an
// injury, recorded as "minor" for the attorney to grade.
TEST(Analyser, AnInjuryInTheCallersOwnWordsIsKeptAsMinor) {
  struct Case {
    std::string answer;
    std::vector<std::pair<std::string, std::string>> injuries;  // text, severity
  } cases[] = {
      {"My ankle swelled up.", {{"My ankle swelled up.", "minor"}}},
      {"Um, my jaw hurts when I chew.", {{"my jaw hurts when I chew.", "minor"}}},
      {"Yes, I have pain in my ribs and chest.", {{"I have pain in my ribs and chest.", "minor"}}},
      {"I've had nightmares since the crash.", {{"I've had nightmares since the crash.", "minor"}}},
      {"My neck hurts. I can't lift my left arm.",
       {{"My neck hurts.", "moderate"}, {"I can't lift my left arm.", "minor"}}},
      {"No broken bones. My ankle is still swollen.", {{"My ankle is still swollen.", "minor"}}},
  };
  // Only sentences matching a graded cue are expected above "minor". In the fifth row, "My neck
  // hurts." is moderate while the arm sentence stays minor.
  for (const Case& c : cases) {
    const IntakeAnalysis a = analyse({"A: Were you hurt?", "C: " + c.answer});
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& injury : a.facts.injuries) got.emplace_back(injury.text, injury.severity);
    EXPECT_EQ(got, c.injuries) << c.answer;
  }
}

TEST(Analyser, Treatment) {
  // The "not yet" answer sets noTreatmentYet and is kept whole as the treatment text.
  IntakeAnalysis a = analyse({"A: Have you seen a doctor?", "C: No, not yet."});
  EXPECT_TRUE(a.facts.noTreatmentYet);
  EXPECT_EQ(a.facts.treatment, "No, not yet.");
  EXPECT_EQ(a.facts.treatmentCite, CiteList{2});

  // Taken to the ER after a "no" is treatment all the same.
  a = analyse({"A: Have you seen a doctor?", "C: No, but my wife took me to the ER."});
  // The mention of the ER outweighs the leading "No".
  EXPECT_FALSE(a.facts.noTreatmentYet);

  // A severe sentence of the treatment answer is an injury, once.
  a = analyse({"A: Were you hurt?", "C: My arm is broken.", "A: Have you seen a doctor?",
               "C: I went to the ER. My arm is broken. They kept me overnight, I was admitted."});
  ASSERT_EQ(a.facts.injuries.size(), 2u);
  EXPECT_EQ(a.facts.injuries[0].text, "My arm is broken.");
  EXPECT_EQ(a.facts.injuries[0].cite, CiteList{2});
  EXPECT_EQ(a.facts.injuries[1].text, "They kept me overnight, I was admitted.");
  EXPECT_EQ(a.facts.injuries[1].severity, "severe");
  EXPECT_EQ(a.facts.injuries[1].cite, CiteList{4});
}

TEST(Analyser, OtherSide) {
  IntakeAnalysis a = analyse({"A: Who was the other driver?",
                              "C: The driver was John Smith and the truck belongs to Acme Trucking.",
                              "C: His number is 305-555-0199."});
  // The company is expected before the person even though it is named after him.
  ASSERT_EQ(a.parties.size(), 2u) << rolesOf(a);
  EXPECT_EQ(a.parties[0].name, "Acme Trucking");
  EXPECT_EQ(a.parties[0].role, "opposing business");
  EXPECT_EQ(a.parties[0].kind, "company");
  EXPECT_EQ(a.parties[1].name, "John Smith");
  EXPECT_EQ(a.parties[1].role, "opposing driver");
  EXPECT_EQ(a.parties[1].kind, "person");
  EXPECT_EQ(a.parties[1].phone, "(305) 555-0199");
  EXPECT_EQ(a.parties[1].cite, (CiteList{2, 3}));

  // The role comes from the 60 characters before the name, tested anywhere.
  struct Case {
    std::string answer;
    std::string role;
  } cases[] = {
      {"I don't know, the next day Maria Lopez called me.", "spouse"},  // "ex" in "next"
      {"It was my husband Tom Baker.", "spouse"},
      {"My supervisor Ray Holt did it.", "employer"},
      {"Somebody named Curt Hale.", "opposing party"},
  };
  // Each row holds one name, and only the words before it pick the role. With no cue word the role
  // is "opposing party".
  for (const Case& c : cases) {
    a = analyse({"A: Who is the other party?", "C: " + c.answer});
    ASSERT_EQ(a.parties.size(), 1u) << c.answer << " " << rolesOf(a);
    EXPECT_EQ(a.parties[0].role, c.role) << c.answer;
  }
}

TEST(Analyser, ThePhoneOfTheOtherSideGoesToItsLastPartyOnlyWhenItHasNone) {
  IntakeAnalysis a = analyse({"A: Who was the other driver?", "C: John Smith, 305-555-0199.",
                              "A: Who owns the car?", "C: Tom Baker owns it, 305-555-0100 or 305-555-0101.",
                              "A: Who else was involved?", "C: Tom Baker again, at 305-555-0102."});
  // This call dereferences without a null check, so both names must be found as parties.
  EXPECT_EQ(findParty(a, "John Smith")->phone, "(305) 555-0199");
  EXPECT_EQ(findParty(a, "Tom Baker")->phone, "(305) 555-0100");
}

TEST(Analyser, TheFirstRoleGivenToANameWins) {
  IntakeAnalysis a = analyse({"A: Who was the other driver?", "C: The driver was John Smith.",
                              "A: Did anyone see it?", "C: Carla Diaz and John Smith, 305-555-0123, 305-555-0124.",
                              "A: Who else was involved?", "C: Acme Trucking.",
                              "A: Tell me what happened.", "C: An Acme Trucking Company truck hit me."});
  // A name repeated in a later answer and a company named twice still give three parties.
  ASSERT_EQ(a.parties.size(), 3u) << rolesOf(a);
  EXPECT_EQ(a.parties[0].name, "John Smith");
  EXPECT_EQ(a.parties[0].role, "opposing driver");
  EXPECT_EQ(a.parties[0].cite, (CiteList{2, 4}));
  // A witness's number goes by position; John Smith had none yet.
  EXPECT_EQ(a.parties[0].phone, "(305) 555-0124");
  EXPECT_EQ(a.parties[1].name, "Carla Diaz");
  EXPECT_EQ(a.parties[1].role, "witness");
  // A company whose name holds an earlier one's merges into it.
  EXPECT_EQ(a.parties[2].name, "Acme Trucking");
  EXPECT_EQ(a.parties[2].cite, (CiteList{6, 8}));
}

TEST(Analyser, Insurers) {
  struct Case {
    std::string answer;
    std::vector<std::string> parties;  // "name: role"
  } cases[] = {
      {"My insurance is State Farm. The other driver had Progressive.",
       {"State Farm: insurer (client)", "Progressive: insurer (opposing)"}},
      // "the truck's" stands in the 40 characters before Progressive.
      {"I have Geico but the truck's insurance is Progressive.",
       {"Geico: insurer (client)", "Progressive: insurer (opposing)"}},
      // Only the listed words count: theirs is not their.
      {"My insurance is State Farm and theirs is Progressive.",
       {"State Farm: insurer (client)", "Progressive: insurer (client)"}},
      {"Allstate, I think.", {"Allstate: insurer (opposing)"}},
      {"I'm not sure who insures them.", {}},
  };
  // Each insurer is expected as a party with role "insurer (client)" or "insurer (opposing)". A
  // bare name with no cue word is taken as opposing, and an answer that names no insurer gives no
  // party.
  for (const Case& c : cases) {
    const IntakeAnalysis a = analyse({"A: Do you have insurance?", "C: " + c.answer});
    std::vector<std::string> got;
    for (const auto& p : a.parties) got.push_back(p.name + ": " + p.role);
    EXPECT_EQ(got, c.parties) << c.answer;
  }
}

TEST(Analyser, ClaimNumbersGoToTheLastParty) {
  IntakeAnalysis a = analyse({"A: Do you have insurance?",
                              "C: My insurance is State Farm, claim number is SF-88231. I have Geico too."});
  // The claim number follows the first insurer and attaches to it, not to the insurer named after
  // it.
  ASSERT_EQ(a.parties.size(), 2u);
  EXPECT_EQ(a.parties[0].note, "Claim SF-88231");
  EXPECT_FALSE(a.parties[1].note);

  // With no claim number, the word after "claim is" becomes the note.
  a = analyse({"A: Who insures you?", "C: I have Allstate and the claim is pending."});
  ASSERT_EQ(a.parties.size(), 1u);
  EXPECT_EQ(a.parties[0].note, "Claim pending");
}

TEST(Analyser, PoliceReport) {
  struct Case {
    std::string answer;
    std::optional<std::string> report;
  } cases[] = {
      {"Yes, the Miami Police Department came, report number 26-004512.", "Miami Police, report 26-004512"},
      {"Florida Highway Patrol. The case is FHP26-1177.", "Florida Highway Patrol, report FHP26-1177"},
      {"The Coral Gables Police Department came.", "Gables Police Department"},
      {"I have the report: AB1234.", "report AB1234"},
      {"An officer came and wrote something.", "An officer came and wrote something."},
      {"No, nobody called them.", std::nullopt},
  };
  // Expected reports join a shortened agency name and the report id with ", report ". With neither
  // present, the whole answer is kept, and a denial gives nothing.
  for (const Case& c : cases) {
    const IntakeAnalysis a = analyse({"A: Was there a police report?", "C: " + c.answer});
    EXPECT_EQ(a.facts.policeReport, c.report) << c.answer;
    if (c.report) {
      EXPECT_EQ(a.facts.policeReportCite, CiteList{2}) << c.answer;
    }
  }
}

TEST(Analyser, Witnesses) {
  IntakeAnalysis a = analyse({"A: Did anyone see it?",
                              "C: Yes, Carlos Rivera and Ana Ruiz. His number is 305-555-0123."});
  ASSERT_EQ(a.parties.size(), 2u) << rolesOf(a);
  // "His number" goes to the first witness named. The second witness is left without a phone.
  EXPECT_EQ(a.parties[0].name, "Carlos Rivera");
  EXPECT_EQ(a.parties[0].role, "witness");
  EXPECT_EQ(a.parties[0].phone, "(305) 555-0123");
  EXPECT_FALSE(a.parties[1].phone);

  // The opening denial means the name mentioned afterwards is not taken as a witness.
  a = analyse({"A: Did anyone see it?", "C: Nobody did, Carlos Rivera came later."});
  EXPECT_TRUE(a.parties.empty()) << rolesOf(a);
}

TEST(Analyser, Custody) {
  struct Case {
    std::string answer;
    bool custody;
  } cases[] = {
      {"Yes, he is.", true},
      {"He's still there at TGK.", true},
      {"No, they let him go.", false},
      {"No he is still there.", false},
      {"I think so.", false},
  };
  for (const Case& c : cases) {
    const IntakeAnalysis a = analyse({"A: Is he still in custody?", "C: " + c.answer});
    EXPECT_EQ(a.facts.custody, c.custody) << c.answer;
  }

  // Without a custody answer, the caller's words anywhere decide, and every
  // answer that speaks of it is cited.
  IntakeAnalysis a = analyse({"A: Tell me what happened.", "C: My son is being held at TGK.", "A: Anything else?",
                              "C: He was detained on Friday.", "A: Anything else?", "C: No."});
  EXPECT_TRUE(a.facts.custody);
  EXPECT_EQ(a.facts.custodyCite, (CiteList{2, 4}));
}

TEST(Analyser, PriorCounselAndCallback) {
  IntakeAnalysis a = analyse({"A: Have you spoken to a lawyer?", "C: I talked to Peter Marsh last year.",
                              "A: What's the best time to call you?", "C: Anytime after 5."});
  // The prior counsel answer is kept whole, and the lawyer it names becomes a party.
  EXPECT_EQ(a.facts.priorCounsel, "I talked to Peter Marsh last year.");
  EXPECT_EQ(a.facts.priorCounselCite, CiteList{2});
  ASSERT_EQ(a.parties.size(), 1u);
  EXPECT_EQ(a.parties[0].role, "prior counsel");
  EXPECT_EQ(a.facts.callback, "Anytime after 5");
  EXPECT_EQ(a.facts.callbackCite, CiteList{4});

  // Each of these denials, including one with leading spaces, leaves prior counsel unset.
  for (const char* answer : {"No.", "nope, never", "  Not yet."}) {
    a = analyse({"A: Have you spoken to a lawyer?", std::string("C: ") + answer});
    EXPECT_FALSE(a.facts.priorCounsel) << answer;
  }
}

TEST(Analyser, Location) {
  struct Case {
    std::string answer;
    std::optional<std::string> location;
  } cases[] = {
      {"It was at the Harbor Grocery on Biscayne.", "at the Harbor Grocery on Biscayne"},
      {"it happened   in Doral", "in Doral"},
      {"We were on I-95 near exit 4.", "on I-95 near exit 4"},
      {"Kendall.", "Kendall"},
      // Only whole lead-ins go.
      {"It wasn't far from home.", "It wasn't far from home"},
      {"Iwas there", "Iwas there"},
      // A lead-in alone names no place.
      {"It was.", std::nullopt},
  };
  // Expected locations drop a leading "It was" or "it happened", collapse repeated spaces and drop
  // the final period.
  for (const Case& c : cases) {
    const IntakeAnalysis a = analyse({"A: Where did it happen?", "C: " + c.answer});
    EXPECT_EQ(a.facts.location, c.location) << c.answer;
  }
}

TEST(Analyser, DatesAndTheirKinds) {
  IntakeAnalysis a = analyse({
      "A: When did it happen?", "C: It was June 3.",                                  // 2
      "A: Have you been served with papers?", "C: I got the papers on June 5.",      // 4
      "A: Any court date?", "C: My court date is June 20 and the papers say so.",    // 6
      "A: Any hearing?", "C: The hearing is June 22.",                               // 8
      "A: Tell me what happened.", "C: On June 3 a truck hit me.",                   // 10
      "A: Have you seen a doctor?", "C: Yes, on June 4.",                            // 12
      "A: Is he in custody?", "C: He was picked up June 1.",                         // 14
      "A: Anything else?", "C: A letter came June 8. Also something on June 9.",     // 16
  });
  std::vector<std::string> got;
  for (const auto& d : a.dates) {
    // at(0) throws when a date has no cite, so every date is expected to carry at least one.
    got.push_back(d.kind + " " + d.date + " " + d.label + " '" + d.spoken + "' " + std::to_string(d.cite.at(0)));
  }
  // Dates follow transcript order, and each spoken date is resolved into the call's year.
  const std::vector<std::string> expected = {
      "incident 2026-06-03 Incident 'June 3' 2",
      "service 2026-06-05 Served with papers 'June 5' 4",
      // A court date next to the word papers is a service date.
      "service 2026-06-20 Served with papers 'June 20' 6",
      "court 2026-06-22 Court date 'June 22' 8",
      // June 3 again as an incident is not repeated.
      "treatment 2026-06-04 Treatment 'June 4' 12",
      "arrest 2026-06-01 Arrest 'June 1' 14",
      "notice 2026-06-08 Notice received 'June 8' 16",
      // Within 50 characters after the letter, June 9 is a notice as well.
      "notice 2026-06-09 Notice received 'June 9' 16",
  };
  EXPECT_EQ(got, expected);

  // Beyond the window, a date of an "other" answer is just mentioned.
  a = analyse({"A: Anything else?", "C: A letter came, and much later, after a long while, on June 9 too."});
  // "June 9" falls outside the window after "letter", so it gets the generic kind and label.
  ASSERT_EQ(a.dates.size(), 1u);
  EXPECT_EQ(a.dates[0].kind, "other");
  EXPECT_EQ(a.dates[0].label, "Date mentioned");
}

// A judge's ruling dates a decision, from which an appeal runs; the word
// judge alone still dates a court appearance.
TEST(Analyser, ARulingIsADecision) {
  struct Case {
    std::string question, answer;
    std::string kind, label;  // of the one date in the answer
  } cases[] = {
      {"Tell me what happened.", "The judge denied my asylum case on March 3.", "decision", "Decision"},
      {"Tell me what happened.", "The judge ruled against me on May 28.", "decision", "Decision"},
      {"Any court date?", "My hearing was June 1 and the judge ruled right there.", "decision", "Decision"},
      {"Anything else?", "My claim was denied on May 2.", "decision", "Decision"},
      // Service is still tried first.
      {"Have you been served?", "I was served on June 5 after the judge denied the motion.", "service",
       "Served with papers"},
      // The judge without a ruling, and a ruling only inside a longer word.
      {"Any court date?", "The judge said to come back on June 30.", "court", "Court date"},
      {"Tell me what happened.", "The objection was overruled on June 1.", "incident", "Incident"},
  };
  // Each row's answer holds exactly one date, so the row checks only how that date is classified.
  for (const Case& c : cases) {
    const IntakeAnalysis a = analyse({"A: " + c.question, "C: " + c.answer});
    ASSERT_EQ(a.dates.size(), 1u) << c.answer;
    EXPECT_EQ(a.dates[0].kind, c.kind) << c.answer;
    EXPECT_EQ(a.dates[0].label, c.label) << c.answer;
  }
}

TEST(Analyser, PracticeAreaAndIncident) {
  // A narrative with a cue decides.
  IntakeAnalysis a = analyse({"A: Tell me what happened.", "C: My divorce is not final.", "A: Were you hurt?",
                              "C: I was in a crash, I was hurt."});
  EXPECT_EQ(a.area, "family");
  EXPECT_EQ(a.areaCite, CiteList{2});

  // A narrative that scores nothing: all the caller's words decide.
  a = analyse({"A: Tell me what happened.", "C: It's a long story, honestly.", "A: Were you hurt?",
               "C: I was in a crash and hurt my neck."});
  EXPECT_EQ(a.area, "personal-injury");
  EXPECT_EQ(a.areaCite, CiteList{2});

  // The incident type reads the narrative and the when and other-side
  // answers; its cite is the narrative's.
  a = analyse({"A: Tell me what happened.", "C: A car hit me in Miami.", "A: Who was the other driver?",
               "C: He rear-ended me, his name is Tom Baker.", "A: Where was it?", "C: It was in Atlanta."});
  EXPECT_EQ(a.facts.incidentType, "Rear-end collision");
  EXPECT_EQ(a.facts.incidentTypeCite, CiteList{2});
  EXPECT_TRUE(a.motorVehicle);
  // The location comes first in the state test: the Florida row still wins.
  EXPECT_EQ(a.facts.state, "FL");

  // With no narrative, the crash in the when answer gives a generic type with no cite, and the
  // location alone gives the state.
  a = analyse({"A: Where was it?", "C: It was in Atlanta.", "A: When did it happen?", "C: A crash, last week."});
  EXPECT_EQ(a.facts.state, "GA");
  EXPECT_EQ(a.facts.incidentType, "Motor vehicle collision");
  EXPECT_FALSE(a.facts.incidentTypeCite);
}

TEST(Analyser, Flags) {
  IntakeAnalysis a = analyse({"A: How can I help?", "C: I am 45 years old and a postal truck hit me."});
  EXPECT_TRUE(a.facts.minorsInvolved);  // any one- or two-digit age counts
  // The postal truck sets the federal flag and the motor vehicle flag, but not the government
  // flag.
  EXPECT_TRUE(a.federalDefendant);
  EXPECT_TRUE(a.motorVehicle);
  EXPECT_FALSE(a.governmentDefendant);
  EXPECT_FALSE(a.death);

  // Both "died" and "killed" set the death flag.
  a = analyse({"A: Were you hurt?", "C: My husband died at the scene."});
  EXPECT_TRUE(a.death);
  a = analyse({"A: Anything else?", "C: My brother was killed by the truck."});
  EXPECT_TRUE(a.death);

  // A government body in a party's name counts, the narrative aside.
  a = analyse({"A: Where was it?", "C: It was at the Dade County Hospital."});
  EXPECT_TRUE(a.governmentDefendant) << rolesOf(a);
}

TEST(Analyser, CompaniesNamedInTheAccount) {
  IntakeAnalysis a = analyse({"A: Tell me what happened.", "C: I slipped at the Harbor Fresh Market and Geico called.",
                              "A: Where was it?", "C: At Sunshine Logistics Group in Doral."});
  std::vector<std::string> got;
  for (const auto& p : a.parties) got.push_back(p.name + ": " + p.role);
  // Businesses and the insurer from both answers are expected in order of first mention.
  EXPECT_EQ(got, (std::vector<std::string>{"Harbor Fresh Market: opposing business", "Geico: insurer (opposing)",
                                           "Sunshine Logistics Group: opposing business"}));
  EXPECT_EQ(a.facts.state, "FL");
}

TEST(Analyser, TheClientComesFirstWithHerContacts) {
  IntakeAnalysis a = analyse({"A: Who was the other driver?", "C: John Smith.", "A: Your full name?",
                              "C: Dana Whitfield.", "A: Phone number?", "C: 786-555-0112.", "A: Email?",
                              "C: dana@example.com"});
  ASSERT_EQ(a.parties.size(), 2u);
  // The client is placed first even though the other driver was named earlier.
  EXPECT_EQ(a.parties[0].name, "Dana Whitfield");
  EXPECT_EQ(a.parties[0].role, "client");
  EXPECT_EQ(a.parties[0].kind, "person");
  EXPECT_EQ(a.parties[0].phone, "(786) 555-0112");
  EXPECT_EQ(a.parties[0].email, "dana@example.com");
  EXPECT_EQ(a.parties[0].cite, CiteList{4});
  EXPECT_FALSE(a.parties[0].id);
}

TEST(Analyser, ACallWithoutAnswersHasNoFacts) {
  // The three cases are an empty call, an agent-only call, and a call whose only caller answer is
  // empty.
  for (const auto& turns : std::vector<std::vector<std::string>>{
           {}, {"A: Hello?", "A: Anyone there?"}, {"A: Your name?", "C: ", "A: Phone?"}}) {
    const IntakeAnalysis a = analyse(turns);
    // The facts serialise to nothing but an empty injuries list, so every optional fact is absent.
    EXPECT_EQ(toJson(a.facts), Json::parse(R"({"injuries": []})")) << turns.size();
    EXPECT_TRUE(a.parties.empty());
    EXPECT_TRUE(a.dates.empty());
    EXPECT_EQ(a.area, "other");
    EXPECT_TRUE(a.areaCite.empty());
    EXPECT_FALSE(a.governmentDefendant || a.federalDefendant || a.death || a.motorVehicle);
  }
}

TEST(Analyser, FailsOnlyOnAnUnreadableZoneOrStart) {
  const auto lines = call({"A: Your name?", "C: Dana Whitfield."});
  // An unknown zone name fails, as does a start that is not a timestamp or is empty. A plain "UTC"
  // is accepted.
  EXPECT_FALSE(analyseTranscript(lines, kStart, "Mars/Olympus_Mons").has_value());
  EXPECT_FALSE(analyseTranscript(lines, "last Tuesday", kZone).has_value());
  EXPECT_FALSE(analyseTranscript(lines, "", kZone).has_value());
  EXPECT_TRUE(analyseTranscript(lines, kStart, "UTC").has_value());
}

// Odd and hostile input: the analysis finishes with a sane result.
void expectSane(const IntakeAnalysis& a, const std::string& what) {
  // Checks only bounds, never specific values, so any analysis of odd input within them passes.
  EXPECT_LE(a.parties.size(), 101u) << what;
  for (const auto& p : a.parties) {
    EXPECT_FALSE(p.name.empty()) << what;
    // size() counts bytes, so a name in a multi-byte script uses more of this limit than its
    // character count.
    EXPECT_LE(p.name.size(), 400u) << what;
  }
  // Compiled once and reused across every call of expectSane.
  static const RE2 kPhoneForm("\\(\\d{3}\\) \\d{3}-\\d{4}");
  if (a.facts.phone) {
    EXPECT_TRUE(RE2::FullMatch(*a.facts.phone, kPhoneForm)) << what;
  }
  if (a.facts.email) {
    EXPECT_NE(a.facts.email->find('@'), std::string::npos) << what;
  }
  for (const auto& injury : a.facts.injuries) EXPECT_FALSE(injury.text.empty()) << what;
  // Everything can be written as JSON, which needs valid UTF-8.
  EXPECT_NO_THROW((void)toJson(a).dump()) << what;
}

// Builds capitalised words, each distinct, until at least chars bytes are written, with every
// seventh word ending a sentence. For example, i=0 gives "A", which is padded to "Ax"; i=1 gives
// "Bb"; and i=27 gives "B" followed by the base-26 digits of 27, lowest first, giving "Bbb".
std::string capitalisedWords(size_t chars) {
  std::string out;
  for (size_t i = 0; out.size() < chars; ++i) {
    std::string word(1, static_cast<char>('A' + i % 26));
    for (size_t k = i; k > 0; k /= 26) word += static_cast<char>('a' + k % 26);
    if (word.size() < 2) word += "x";
    out += word + (i % 7 == 6 ? ". " : " ");
  }
  return out;
}

TEST(Analyser, HostileInputGivesSaneResults) {
  // The literal holds an embedded NUL, so the string is built with an explicit length. Built from
  // the pointer alone, it would stop at the NUL and lose the rest of the name.
  static const char kRaw[] = "C: \x01My name is\x07 Dana\0 Whitfield\x1f";
  const std::string kWithNul(kRaw, sizeof kRaw - 1);
  std::string mixed;
  // Repeats one full account until it passes a million bytes, so every fact appears thousands of
  // times.
  while (mixed.size() < 1'000'000) {
    mixed += "My name is Dana Whitfield. I was rear-ended on June 3 by Acme Trucking, call 305-555-0142 "
             "or dana dot w at gmail dot com. The truck's insurer is Progressive, claim 88-1234. ";
  }
  // One 100,000-byte string is shared by all six answers of the first case.
  const std::string words = capitalisedWords(100'000);
  struct Case {
    std::string what;
    std::vector<std::string> turns;
  } cases[] = {
      {"capitalised words",
       {"A: Your full name?", "C: " + words, "A: Tell me what happened.", "C: " + words,
        "A: Who was the other driver?", "C: " + words, "A: Did anyone see it?", "C: " + words,
        "A: Have you spoken to a lawyer?", "C: " + words, "A: Do you have insurance?", "C: " + words}},
      {"digits", {"A: Phone number?", "C: " + std::string(100'000, '7'), "A: Who was the other driver?",
                  "C: " + std::string(100'000, '5')}},
      {"spoken email", {"A: Email?", "C: " + [] {
                          // Repeats "dot at dot " until the answer passes 100,000 bytes.
                          std::string s;
                          while (s.size() < 100'000) s += "dot at dot ";
                          return s;
                        }()}},
      {"one long answer", {"A: Tell me what happened.", "C: " + mixed}},
      {"non-ASCII names", {"A: Your full name?", "C: Me llamo Zoë Ñúñez-Ölçer, 李小龙.",
                           "A: Who was the other driver?", "C: José García y Łukasz Żółć."}},
      {"emoji", {"A: Your full name?", "C: My name is 😀 Dana 🚗 Whitfield 🙏🏽", "A: Were you hurt?",
                 "C: 🤕🤕. Yeah, 😭 my neck."}},
      {"control characters", {"A: Your full name?", kWithNul,
                              "A: Where was it?", "C: \x1b[31mIt was\x08 in\x1f Doral\x7f."}},
      {"invalid UTF-8", {"A: Your full name?", "C: My name is Dana \xff\xfe Whitfield \xc3", "A: Where?",
                         "C: \xe2\x82 Doral"}},
  };
  // ASSERT stops the test at the first case that fails, so later cases are not run.
  for (const Case& c : cases) {
    auto result = analyseTranscript(call(c.turns), kStart, kZone);
    ASSERT_TRUE(result.has_value()) << c.what;
    expectSane(*result, c.what);
  }

  // cases[3] is the long answer. The repeated account must still collapse to single facts,
  // including one date.
  auto a = *analyseTranscript(call(cases[3].turns), kStart, kZone);
  EXPECT_EQ(a.facts.phone, "(305) 555-0142");
  EXPECT_EQ(a.facts.email, "dana.w@gmail.com");
  EXPECT_EQ(a.facts.incidentType, "Rear-end collision");
  EXPECT_EQ(a.area, "personal-injury");
  ASSERT_EQ(a.dates.size(), 1u);
  EXPECT_NE(findParty(a, "Acme Trucking"), nullptr);

  // cases[4] holds the non-ASCII names. It checks only that a client name, if found, is not empty.
  a = *analyseTranscript(call(cases[4].turns), kStart, kZone);
  EXPECT_FALSE(a.facts.clientName && a.facts.clientName->empty());

  // cases[5] holds the emoji. The name is expected with the emoji between its words removed.
  a = *analyseTranscript(call(cases[5].turns), kStart, kZone);
  EXPECT_EQ(a.facts.clientName, "Dana Whitfield");
}

}  // namespace
}  // namespace calvero
