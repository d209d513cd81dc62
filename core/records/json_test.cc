/*
 * Checks the JSON layer of the records against fixed expected texts. A full matter text must
 * survive matterFromJson, toJson and stringify byte for byte. Numbers and strings must come out as
 * JavaScript's JSON.stringify writes them, flags must drop when false, and the firm's secret must
 * never be written. Readers must name the failing field, and parseJson must refuse deep nesting.
 * indentJson and memberJsonText must agree with stringify on compact texts that trip a naive
 * scanner. Most read-side cases start from the shared kMatterText fixture through the parsed
 * helper and change a single field.
 */
#include "core/records/json.h"

#include <cmath>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace calvero {
namespace {

// A matter as Calvero writes it (two-space indent), with every kind of field:
// optional fields present and absent, true flags, a resolved conflict flag,
// and an intake carrying fields of the intake line's own.
constexpr const char* kMatterText = R"json({
  "id": "m_call8f2k_mbx2f3k0",
  "firmId": "firm",
  "no": "CV-2026-0007",
  "title": "Dana Ruiz — Rear-end collision",
  "createdAt": "2026-06-12T13:09:41.120Z",
  "updatedAt": "2026-06-12T13:10:00.000Z",
  "status": "new",
  "area": "personal-injury",
  "summary": "Dana Ruiz called the intake line at 9:05 AM on Friday, June 12, 2026. She was rear-ended.",
  "summaryParts": [
    {
      "text": "Dana Ruiz called the intake line at 9:05 AM on Friday, June 12, 2026.",
      "cite": [
        2
      ]
    },
    {
      "text": "She was rear-ended.",
      "cite": []
    }
  ],
  "facts": {
    "clientName": "Dana Ruiz",
    "clientNameCite": [
      2
    ],
    "phone": "(786) 555-0112",
    "phoneCite": [
      4
    ],
    "email": "dana@example.com",
    "emailCite": [
      4
    ],
    "emailUnconfirmed": true,
    "narrative": "A truck hit me from behind on I-95 — café sign fell \"too\".",
    "narrativeCite": [
      2,
      4
    ],
    "injuries": [
      {
        "text": "My neck hurts.",
        "severity": "moderate",
        "cite": [
          4
        ]
      }
    ],
    "custody": true,
    "custodyCite": [],
    "minorsInvolved": true,
    "incidentType": "Rear-end collision",
    "incidentTypeCite": [
      2,
      4
    ],
    "state": "FL"
  },
  "parties": [
    {
      "id": "m_call8f2k_mbx2f3k0-p1",
      "name": "Dana Ruiz",
      "role": "client",
      "kind": "person",
      "phone": "(786) 555-0112",
      "email": "dana@example.com",
      "cite": [
        2
      ]
    },
    {
      "id": "m_call8f2k_mbx2f3k0-p2",
      "name": "Sunshine Freight LLC",
      "role": "opposing business",
      "kind": "company"
    },
    {
      "id": "m_call8f2k_mbx2f3k0-p3",
      "name": "Coastal Mutual",
      "role": "insurer (opposing)",
      "kind": "company",
      "note": "Claim 88-1234"
    }
  ],
  "dates": [
    {
      "kind": "incident",
      "date": "2026-06-10",
      "label": "Incident",
      "spoken": "two days ago",
      "cite": [
        4
      ]
    }
  ],
  "deadlines": [
    {
      "id": "fl-negligence:2026-06-10",
      "title": "Negligence claim",
      "due": "2028-06-10",
      "basis": "Two years from the incident on June 10, 2026.",
      "rule": "Fla. Stat. § 95.11(4)(a)",
      "ruleId": "fl-negligence",
      "sourceLine": [
        4
      ],
      "verify": true
    }
  ],
  "qualification": {
    "decision": "in",
    "area": "personal-injury",
    "reason": "Personal injury in FL, a state the firm practises in."
  },
  "escalations": [
    {
      "level": "soon",
      "reason": "Treatment has not started.",
      "cite": [
        4
      ]
    }
  ],
  "conflicts": [
    {
      "id": "seed_cv20260019:coastal-mutual:coastal-mutual",
      "newParty": "Coastal Mutual",
      "newRole": "insurer (opposing)",
      "matchedName": "Coastal Mutual",
      "matchedRole": "insurer (client)",
      "matterId": "seed_CV20260019",
      "matterNo": "CV-2026-0019",
      "matterTitle": "Ortiz — Slip and fall",
      "reason": "Same company name.",
      "basis": "company",
      "score": 0.85,
      "adverse": true,
      "resolution": {
        "state": "cleared",
        "note": "Different branch.",
        "by": "Attorney",
        "at": "2026-06-12T14:00:00.000Z"
      }
    },
    {
      "id": "seed_cv20260020:dana-ruiz:dana-ruiz",
      "newParty": "Dana Ruiz",
      "newRole": "client",
      "matchedName": "Dana Ruiz",
      "matchedRole": "client",
      "matterId": "seed_CV20260020",
      "matterNo": "CV-2026-0020",
      "matterTitle": "Ruiz — Eviction",
      "reason": "Same name.",
      "basis": "name",
      "score": 1,
      "adverse": false
    }
  ],
  "conflictCheckedAt": "2026-06-12T13:10:00.000Z",
  "nextAction": {
    "text": "Call Dana Ruiz back.",
    "due": "2026-06-12",
    "why": "A new call."
  },
  "timeline": [
    {
      "id": "m_call8f2k_mbx2f3k0-t1",
      "at": "2026-06-12T13:05:00Z",
      "kind": "call",
      "title": "Call to the intake line, 9:05 AM",
      "detail": "4 transcript lines · 3 min · from +1 786 555 0112",
      "intakeId": "call_8f2k"
    },
    {
      "id": "m_call8f2k_mbx2f3k0-ic",
      "at": "2026-06-12T15:00:00.000Z",
      "kind": "status",
      "title": "Intake complete",
      "by": "Dana Reyes"
    }
  ],
  "documents": [
    {
      "id": "m_call8f2k_mbx2f3k0/doc/1781276400000-letter.pdf",
      "name": "letter.pdf",
      "type": "",
      "size": 20480,
      "blobKey": "m_call8f2k_mbx2f3k0/doc/1781276400000-letter.pdf",
      "addedAt": "2026-06-12T15:00:00.000Z",
      "kind": "document"
    }
  ],
  "intakes": [
    {
      "id": "call_8f2k",
      "firmId": "firm",
      "source": "voice-line",
      "startedAt": "2026-06-12T13:05:00Z",
      "receivedAt": "2026-06-12T13:09:41.120Z",
      "callerNumber": "+1 786 555 0112",
      "durationSecs": 187.5,
      "lines": [
        {
          "speaker": "agent",
          "text": "Thanks for calling. What's your name?",
          "t": 0,
          "n": 1
        },
        {
          "speaker": "caller",
          "text": "Dana Ruiz.\tLine two",
          "t": 2.25,
          "n": 2
        },
        {
          "speaker": "agent",
          "text": "What happened?",
          "n": 3
        },
        {
          "speaker": "caller",
          "text": "A truck hit me from behind on I-95.",
          "t": 65.7,
          "n": 4
        }
      ],
      "recordingUrl": "https://line.veltrix.example/rec/call_8f2k",
      "language": "en-US",
      "confidence": 1.5,
      "channels": 3,
      "agent": {
        "name": "Line",
        "tags": [
          "after-hours",
          {
            "deep": [
              1,
              2.5,
              null,
              false
            ]
          }
        ],
        "empty": {},
        "none": []
      },
      "tiny": 1e-7,
      "huge": 1e+21
    }
  ]
})json";

// Parses with exceptions off (the third argument is false), so bad text gives a discarded value
// instead of throwing; the expectation records the failure but the discarded value is still
// returned, so the caller then sees a read error too.
Json parsed(const std::string& text) {
  Json j = Json::parse(text, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << text;
  return j;
}

// Comparing against the fixture's own text checks field order, omission of absent optionals, flag
// omission and number formatting in one step; the checks below then confirm that values landed in
// the right record fields.
TEST(RecordsJsonTest, MatterRoundTripsUnchanged) {
  auto matter = matterFromJson(parsed(kMatterText));
  ASSERT_TRUE(matter.has_value()) << matter.error().message;
  EXPECT_EQ(stringify(toJson(*matter), 2), kMatterText);

  // The record itself holds what the text says.
  EXPECT_EQ(matter->parties.size(), 3u);
  // Party 1 in the fixture has no "cite" key, so its optional stays empty rather than becoming an
  // empty list, and nothing is written back for it.
  EXPECT_FALSE(matter->parties[1].cite.has_value());
  EXPECT_TRUE(matter->facts.emailUnconfirmed);
  // noTreatmentYet has no key in the text, so it reads as the default false.
  EXPECT_FALSE(matter->facts.noTreatmentYet);
  EXPECT_EQ(matter->conflicts[0].score, 0.85);
  ASSERT_EQ(matter->intakes.size(), 1u);
  const Intake& intake = matter->intakes[0];
  // Line index 3 carries t 65.7 while line index 2 has no "t" key at all, so one line checks the
  // value and the other checks the absent case.
  EXPECT_EQ(intake.lines[3].t, 65.7);
  EXPECT_FALSE(intake.lines[2].t.has_value());
  // Six keys of the intake are unknown to the record: language, confidence, channels, agent, tiny
  // and huge; recordingUrl is a known field and is not counted.
  EXPECT_EQ(intake.extra.size(), 6u);
  EXPECT_EQ(intake.extra["channels"], 3);
  EXPECT_FALSE(matter->synthetic);
}

// The compact form must hold no newline at all; parsing it back and indenting with stringify must
// give the fixture again, so the compact and indented writers carry the same values.
TEST(RecordsJsonTest, CompactFormMatchesJsonStringify) {
  auto matter = matterFromJson(parsed(kMatterText));
  ASSERT_TRUE(matter.has_value());
  const std::string compact = stringify(toJson(*matter));
  EXPECT_EQ(compact.find('\n'), std::string::npos);
  EXPECT_THAT(compact, ::testing::HasSubstr(R"("summaryParts":[{"text":)"));
  // The fixture's tiny and huge sit exactly on the exponent thresholds, so the compact text shows
  // both switches at once.
  EXPECT_THAT(compact, ::testing::HasSubstr(R"("tiny":1e-7,"huge":1e+21})"));
  EXPECT_EQ(stringify(parsed(compact), 2), kMatterText);
}

// The cases straddle JavaScript's switch to exponent form: 1e20 stays positional while 1e21
// becomes "1e+21", and 1e-6 stays positional while 1e-7 becomes "1e-7"; -0.0 is written as "0",
// and NaN and infinity become null.
TEST(RecordsJsonTest, NumbersAsJavaScriptWritesThem) {
  const struct {
    double value;
    const char* want;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {42, "42"},
      {-3, "-3"},
      {65.7, "65.7"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.85, "0.85"},
      {1e21, "1e+21"},
      {1e20, "100000000000000000000"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {1e-6, "0.000001"},
      {-2.5e-6, "-0.0000025"},
      {1.5e300, "1.5e+300"},
      {5e-324, "5e-324"},
      {9007199254740992.0, "9007199254740992"},   // 2^53
      {9007199254740994.0, "9007199254740994"},   // 2^53 + 2
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {NAN, "null"},
      {INFINITY, "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stringify(jsNumber(c.value)), c.want) << c.want;
  }
  // 2^53 still becomes a JSON integer while 2^53 + 2, though whole, stays a double; the written
  // text is the same either way, but the stored kind differs.
  EXPECT_TRUE(jsNumber(3.0).is_number_integer());
  EXPECT_TRUE(jsNumber(9007199254740992.0).is_number_integer());
  EXPECT_TRUE(jsNumber(9007199254740994.0).is_number_float());
  EXPECT_TRUE(jsNumber(65.7).is_number_float());

  // Numbers read from text come out as JavaScript would write them again.
  const struct {
    const char* text;
    const char* want;
  } read_cases[] = {
      {"1.0", "1"},
      {"1E3", "1000"},
      {"-0", "0"},
      {"2.50", "2.5"},
      {"12345678901234567890", "12345678901234567000"},
      {"-9007199254740993", "-9007199254740992"},
      {"0.000001", "0.000001"},
      {"0.0000001", "1e-7"},
  };
  // Text read by the library and written again follows JavaScript: "1.0" loses its fraction, and
  // -9007199254740993 (one past 2^53) comes out as the nearest double, -9007199254740992.
  for (const auto& c : read_cases) {
    EXPECT_EQ(stringify(parsed(c.text)), c.want) << c.text;
  }
}

TEST(RecordsJsonTest, StringsAndLayoutAsJsonStringify) {
  EXPECT_EQ(stringify(Json("a\"b\\c/\n\r\t\b\f\x01\x1f\x7f é ✓ \u2028")),
            "\"a\\\"b\\\\c/\\n\\r\\t\\b\\f\\u0001\\u001f\x7f é ✓ \u2028\"");
  EXPECT_EQ(stringify(Json(std::string("bad \xff byte"))), "\"bad \xEF\xBF\xBD byte\"");

  const Json j = parsed(R"({"a":[],"b":{},"c":[1,{"d":null,"e":true}],"":"x"})");
  EXPECT_EQ(stringify(j), R"({"a":[],"b":{},"c":[1,{"d":null,"e":true}],"":"x"})");
  // Empty containers stay "[]" and "{}" even when indented, and the empty key is written like any
  // other.
  EXPECT_EQ(stringify(j, 2),
            "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": [\n    1,\n    {\n      \"d\": null,\n"
            "      \"e\": true\n    }\n  ],\n  \"\": \"x\"\n}");
  EXPECT_EQ(stringify(Json::array(), 2), "[]");
}

// A default Matter shows three writer rules: false flags are left out, an absent optional like
// clientName is left out, and a list like injuries is always written, even when empty.
TEST(RecordsJsonTest, FlagsAreWrittenOnlyWhenTrue) {
  Matter matter;
  matter.facts.custody = false;
  const Json j = toJson(matter);
  EXPECT_FALSE(j.contains("synthetic"));
  EXPECT_FALSE(j["facts"].contains("custody"));
  EXPECT_FALSE(j["facts"].contains("clientName"));
  EXPECT_TRUE(j["facts"]["injuries"].is_array());

  // A flag stored as false reads as false and is then left out.
  Json stored = parsed(kMatterText);
  stored["synthetic"] = false;
  stored["facts"]["custody"] = false;
  auto read = matterFromJson(stored);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_FALSE(read->synthetic);
  EXPECT_FALSE(read->facts.custody);
  const Json written = toJson(*read);
  EXPECT_FALSE(written.contains("synthetic"));
  EXPECT_FALSE(written["facts"].contains("custody"));

  // Plain booleans are written either way; every deadline says verify.
  IntakeAnalysis analysis;
  analysis.death = true;
  EXPECT_EQ(stringify(toJson(analysis)),
            R"({"facts":{"injuries":[]},"parties":[],"dates":[],"area":"","areaCite":[],)"
            R"("governmentDefendant":false,"federalDefendant":false,"death":true,)"
            R"("motorVehicle":false,"qa":[]})");
  Deadline deadline;
  deadline.verify = false;
  EXPECT_EQ(toJson(deadline)["verify"], true);
  EXPECT_EQ(toJson(ConflictFlag{})["adverse"], false);
}

// When the firm has no intake line settings, intakeLine is written as null rather than omitted,
// and synthetic is absent because it is false.
TEST(RecordsJsonTest, FirmIntakeLineIsNullWhenAbsentAndSecretNeverWritten) {
  Firm firm{"firm", "Your firm", "FL", {"personal-injury", "family"}, {"FL"},
            "America/New_York", std::nullopt, false};
  EXPECT_EQ(stringify(toJson(firm)),
            R"({"id":"firm","name":"Your firm","state":"FL","areas":["personal-injury","family"],)"
            R"("serviceStates":["FL"],"timezone":"America/New_York","intakeLine":null})");

  // With settings present, only firmKey is written, and synthetic follows intakeLine once it is
  // true; the secret text must appear nowhere in the output.
  firm.intakeLine = IntakeLineSettings{"acme-42", "s3cret"};
  firm.synthetic = true;
  const std::string text = stringify(toJson(firm));
  EXPECT_THAT(text, ::testing::HasSubstr(R"("intakeLine":{"firmKey":"acme-42"},"synthetic":true})"));
  EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("s3cret")));

  // The secret is read when a caller hands it over.
  auto read = firmFromJson(parsed(
      R"({"id":"firm","name":"F","state":"FL","areas":[],"serviceStates":[],)"
      R"("timezone":"UTC","intakeLine":{"firmKey":"k","secret":"s"}})"));
  ASSERT_TRUE(read.has_value()) << read.error().message;
  ASSERT_TRUE(read->intakeLine.has_value());
  EXPECT_EQ(read->intakeLine->secret, "s");

  // A firm written with a null intakeLine reads back with the optional empty, so null and absence
  // are read alike.
  auto without = firmFromJson(toJson(Firm{"firm", "F", "FL", {}, {}, "UTC", std::nullopt, false}));
  ASSERT_TRUE(without.has_value()) << without.error().message;
  EXPECT_FALSE(without->intakeLine.has_value());
}

// An intake from the intake line lacks firmId and receivedAt, and these read as empty strings.
// callerNumber arrives as null, reads as absent and is not written back. The unknown "vendor" key
// is kept and written after every known field.
TEST(RecordsJsonTest, IntakeFromTheIntakeLine) {
  // The service leaves out the firm's id and may send null for what it lacks.
  auto intake = intakeFromJson(parsed(
      R"({"id":"c1","source":"voice-line","startedAt":"2026-06-12T13:05:00Z",)"
      R"("callerNumber":null,"lines":[{"speaker":"caller","text":"Hi","n":1}],)"
      R"("vendor":{"v":2}})"));
  ASSERT_TRUE(intake.has_value()) << intake.error().message;
  EXPECT_EQ(intake->firmId, "");
  EXPECT_EQ(intake->receivedAt, "");
  EXPECT_FALSE(intake->callerNumber.has_value());
  intake->firmId = "firm";
  EXPECT_EQ(stringify(toJson(*intake)),
            R"({"id":"c1","firmId":"firm","source":"voice-line","startedAt":"2026-06-12T13:05:00Z",)"
            R"("lines":[{"speaker":"caller","text":"Hi","n":1}],"vendor":{"v":2}})");

  // Fields of its own nested without end are refused rather than copied.
  std::string deep = R"({"id":"c1","source":"voice-line","startedAt":"x","lines":[],"x":)";
  deep += std::string(5000, '[') + std::string(5000, ']') + "}";
  auto refused = intakeFromJson(parsed(deep));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "intake.x: nested too deeply");
}

// Each case copies the fixture, changes one field by JSON pointer and expects kInvalidArgument
// with a dotted path and bracketed indices. No coercion is made: "4" in a cite, 1.5 for n and
// -1.25 for size are all refused. A null for a plain bool flag is refused too.
TEST(RecordsJsonTest, BadTypesAndMissingFieldsNameTheField) {
  const Json base = parsed(kMatterText);
  const struct {
    const char* pointer;  // JSON pointer of the field to change
    Json value;           // the new value; discarded means remove the field
    const char* want;
  } cases[] = {
      {"/parties/2/name", 5, "matter.parties[2].name: expected a text"},
      {"/no", Json(Json::value_t::discarded), "matter.no: missing"},
      {"/facts/injuries", Json(Json::value_t::discarded), "matter.facts.injuries: missing"},
      {"/facts/custody", "yes", "matter.facts.custody: expected true or false"},
      {"/deadlines/0/sourceLine/0", "4", "matter.deadlines[0].sourceLine[0]: expected a whole number"},
      {"/conflicts/1/score", "high", "matter.conflicts[1].score: expected a number"},
      {"/conflicts/0/adverse", nullptr, "matter.conflicts[0].adverse: expected true or false"},
      {"/conflicts/0/resolution", "cleared", "matter.conflicts[0].resolution: expected an object"},
      {"/intakes/0/lines/1/n", 1.5, "matter.intakes[0].lines[1].n: expected a whole number"},
      {"/intakes/0/callerNumber", 7865550112, "matter.intakes[0].callerNumber: expected a text"},
      {"/intakes/0/startedAt", Json(Json::value_t::discarded), "matter.intakes[0].startedAt: missing"},
      {"/documents", Json::object(), "matter.documents: expected a list"},
      {"/documents/0/size", -1.25, "matter.documents[0].size: expected a whole number"},
      {"/qualification", Json::array(), "matter.qualification: expected an object"},
      {"/timeline/1", "entry", "matter.timeline[1]: expected an object"},
  };
  for (const auto& c : cases) {
    Json j = base;
    const Json::json_pointer pointer(c.pointer);
    // A discarded Json marks removal; the key is erased from its parent, so for "/no" the parent
    // is the root and the key is "no".
    if (c.value.is_discarded()) {
      j[pointer.parent_pointer()].erase(pointer.back());
    } else {
      j[pointer] = c.value;
    }
    auto matter = matterFromJson(j);
    ASSERT_FALSE(matter.has_value()) << c.pointer;
    EXPECT_EQ(matter.error().code, ErrorCode::kInvalidArgument) << c.pointer;
    EXPECT_EQ(matter.error().message, c.want) << c.pointer;
  }

  // A top-level value that is not an object fails before any field is read, and the message is the
  // record name alone.
  auto not_object = matterFromJson(Json::array());
  ASSERT_FALSE(not_object.has_value());
  EXPECT_EQ(not_object.error().message, "matter: expected an object");

  // The firm reader uses the "firm." prefix and counts list indices from zero, so the second area
  // is areas[1].
  auto firm = firmFromJson(parsed(
      R"({"id":"firm","name":"F","state":"FL","areas":["family",3],"serviceStates":[],"timezone":"UTC"})"));
  ASSERT_FALSE(firm.has_value());
  EXPECT_EQ(firm.error().message, "firm.areas[1]: expected a text");
}

// summaryParts may be missing and reads as an empty list, unlike facts.injuries, whose absence the
// table above refuses.
TEST(RecordsJsonTest, OlderMatterWithoutSummaryPartsReads) {
  Json j = parsed(kMatterText);
  j.erase("summaryParts");
  auto matter = matterFromJson(j);
  ASSERT_TRUE(matter.has_value()) << matter.error().message;
  EXPECT_TRUE(matter->summaryParts.empty());
}

// The analysis is built in code, written indented, read and written again, and both texts must
// match. A party without an id stays without one, and a question line with no t keeps that t
// absent.
TEST(RecordsJsonTest, AnalysisRoundTrips) {
  IntakeAnalysis analysis;
  analysis.facts.clientName = "Dana Ruiz";
  analysis.facts.clientNameCite = CiteList{2};
  analysis.parties.push_back(Party{std::nullopt, "Dana Ruiz", "client", "person", std::nullopt,
                                   std::nullopt, std::nullopt, CiteList{2}});
  analysis.area = "family";
  analysis.motorVehicle = true;
  analysis.qa.push_back(QaPair{"narrative", TranscriptLine{"agent", "", std::nullopt, 0},
                               {TranscriptLine{"caller", "My name is Dana Ruiz.", 1.5, 1}}});
  const std::string text = stringify(toJson(analysis), 2);
  auto read = intakeAnalysisFromJson(parsed(text));
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(stringify(toJson(*read), 2), text);
  EXPECT_FALSE(read->parties[0].id.has_value());
}

// The depth limit is checked on the raw text. Exactly kMaxJsonDepth levels are accepted, and one
// more is refused, as is a million. An object holding 256 arrays is 257 levels. Brackets inside a
// string do not count, even after an escaped quote. Empty text counts as not valid JSON.
TEST(ParseJson, RefusesNestingDeeperThanTheLimitBeforeParsing) {
  const auto nested = [](size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  struct {
    const char* name;
    std::string text;
    std::optional<std::string> error;
  } cases[] = {
      {"at the limit", nested(kMaxJsonDepth), std::nullopt},
      {"one level more", nested(kMaxJsonDepth + 1), "is nested more than 256 levels deep"},
      {"a million levels", nested(1000000), "is nested more than 256 levels deep"},
      {"objects count too", "{\"a\":" + nested(kMaxJsonDepth) + "}", "is nested more than 256 levels deep"},
      {"brackets in texts do not count", "[\"" + std::string(5000, '[') + "\\\"[\"]", std::nullopt},
      {"not JSON", "{\"a\":", "is not valid JSON"},
      {"empty", "", "is not valid JSON"},
  };
  for (const auto& c : cases) {
    auto parsed = parseJson(c.text);
    if (c.error) {
      ASSERT_FALSE(parsed.has_value()) << c.name;
      EXPECT_EQ(parsed.error().message, *c.error) << c.name;
    } else {
      EXPECT_TRUE(parsed.has_value()) << c.name << ": " << parsed.error().message;
    }
  }
}

// Values whose compact text holds what a naive scanner trips over: quotes,
// backslashes and brackets inside strings, empty containers, nesting.
const char* const kTrickyDocuments[] = {
    R"({"a":1,"matters":[{"id":"x\\","t":"},{\"no\":[1]"},{}],"b":{"matters":2},"c":[]})",
    R"({"firm":{"matters":"not this one"},"matters":[],"z":null})",
    R"({"matters":{"k":[[],[{}],{"q":"\u0001é"}]}})",
    R"([1,-2.5,true,false,null,"s",[],{}])",
    R"({})",
};

// Indenting the compact text must equal stringify of the parsed value at indent 2, and indent 0
// must give the compact text back unchanged.
TEST(CompactJsonText, IndentsAsStringifyDoes) {
  for (const char* text : kTrickyDocuments) {
    const Json value = Json::parse(text);
    const std::string compact = stringify(value);
    EXPECT_EQ(indentJson(compact, 2), stringify(value, 2)) << text;
    EXPECT_EQ(indentJson(compact, 0), compact) << text;
  }
}

// Only the outer object's member is found. In the first document "matters" also occurs inside a
// string and as b's key. In the second a nested firm.matters comes before the real one. The array
// and the empty object give an empty view.
TEST(CompactJsonText, FindsTheOuterObjectsMember) {
  for (const char* text : kTrickyDocuments) {
    const Json value = Json::parse(text);
    const std::string compact = stringify(value);
    const std::string_view member = memberJsonText(compact, "matters");
    if (value.is_object() && value.contains("matters")) {
      EXPECT_EQ(member, stringify(value["matters"])) << text;
    } else {
      EXPECT_TRUE(member.empty()) << text;
    }
  }
}

}  // namespace
}  // namespace calvero
