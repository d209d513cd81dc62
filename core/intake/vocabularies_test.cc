/*
 * Table-driven checks of the intake vocabularies: each test lists inputs with the result expected
 * from classifyPracticeArea, incidentTypeOf, severityOf, stateOf or mentions, then loops over them
 * and tags every failure with its input text, so the failing row shows at once. The rows fix the
 * ordering rules the vocabularies keep. Ties and overlapping cues go to the row listed first. A
 * stem counts each word it matches. Some cues match only whole words, as "countywide", "New
 * Yorker" and "sons" show.
 */
#include "core/intake/vocabularies.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace calvero {
namespace {

// Each row holds the text, the area expected to win and its summed score. Cues carry weights, so
// totals such as 2.4 or 2.7 arise. A text with no cue at all, the empty text included, falls to
// "other" with a score of 0.
TEST(ClassifyPracticeArea, ScoresEveryAreaAndKeepsTheBest) {
  struct {
    std::string text;
    std::string_view area;
    double score;
  } cases[] = {
      {"", "other", 0},
      {"I need help with my taxes", "other", 0},
      {"I was in a crash and injured my neck", "personal-injury", 2},
      {"I want a divorce after the crash", "family", 1.2},  // 1.2 beats 1
      {"I slipped on ice", "immigration", 1.3},             // ice is an immigration cue
      {"about my will", "estate", 0.8},
      {"he hit my car", "personal-injury", 1},  // counted once, not also as car hit
      {"the truck hit my car", "personal-injury", 1},
      {"detained by immigration", "immigration", 1.3},
      {"INJURED, injuries, Injury", "personal-injury", 3},  // a stem counts each word
      // Equal scores: the row listed first keeps the win.
      {"I fell and got hurt, then I was fired by my boss", "personal-injury", 2},
      {"divorce and custody; probate, will and trust", "family", 2.4},  // 2 x 1.2 = 3 x 0.8
      {"chapter 7 and chapter 13 and my landlord", "bankruptcy", 2.4},
      {"evicted, eviction, lease", "real-estate", 2.7},
  };
  for (const auto& c : cases) {
    // EXPECT_DOUBLE_EQ tolerates rounding in the sums: 2 x 1.2 and 3 x 0.8 both give 2.4, but not
    // necessarily as the same double.
    const AreaScore result = classifyPracticeArea(c.text);
    EXPECT_EQ(result.area, c.area) << c.text;
    EXPECT_DOUBLE_EQ(result.score, c.score) << c.text;
  }
}

// incidentTypeOf returns the label of the first row whose cue matches, or nullopt when none does.
// The dog rows show that a two-part cue needs its parts in order: the bite may come anywhere after
// the dog, even on a later line, but never before it.
TEST(IncidentTypeOf, TakesTheFirstRowWithACue) {
  struct {
    std::string text;
    std::optional<std::string_view> type;
  } cases[] = {
      {"a box truck rear-ended me", "Commercial truck collision"},
      {"I was rear ended at a light", "Rear-end collision"},
      {"they ran the red light and T-boned us", "Intersection collision"},
      {"I slipped in a store and was taken by ambulance", "Slip and fall (premises)"},
      {"I slipped, then there was a crash", "Motor vehicle collision"},  // earlier row wins
      {"The dog next door came over and bit my son", "Dog bite"},
      {"the dog's bite", "Dog bite"},
      {"A dog.\nLater it bit me", "Dog bite"},  // anywhere later, across lines
      {"bitten by a cat", "Dog bite"},
      {"a biting dog", std::nullopt},  // the bite must come after the dog
      {"the surgeon left a sponge", "Medical negligence"},
      {"He was arrested for DUI", "DUI arrest"},
      {"ICE picked him up at work", "Immigration detention"},
      {"They want to evict us", "Eviction"},
      {"I was terminated", "Termination of employment"},
      {"I have a question", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(incidentTypeOf(c.text), c.type) << c.text;
}

// severityOf grades one sentence. A death, fracture or break is severe, a disc or dizziness is
// moderate and a bruise is minor. A sentence with no injury word yields nullopt rather than a
// grade.
TEST(SeverityOf, GradesInjurySentences) {
  struct {
    std::string sentence;
    std::optional<std::string_view> severity;
  } cases[] = {
      {"My husband died at the scene.", "severe"},
      {"I have a fracture in my arm.", "severe"},
      {"I broke my back.", "severe"},  // broke stands in an earlier row than back
      {"A herniated disc.", "moderate"},
      {"I feel dizzy.", "moderate"},
      {"Just a bruise.", "minor"},
      {"I'm okay.", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(severityOf(c.sentence), c.severity) << c.sentence;
}

// stateOf returns the first state with a cue, so Miami wins over an earlier Atlanta. A bare
// "Hollywood" yields nothing, while "Hollywood, FL" gives FL, so some city names count only with
// the state beside them.
TEST(StateOf, TakesTheFirstStateWithACue) {
  struct {
    std::string text;
    std::optional<std::string_view> state;
  } cases[] = {
      {"I live in Atlanta but it happened in Miami", "FL"},
      {"Orlando, Fla.", "FL"},
      {"on I-95 in Broward", "FL"},
      {"Hollywood, FL", "FL"},
      {"in Hollywood", std::nullopt},
      {"Miami-Dade", "FL"},
      {"Brooklyn", "NY"},
      {"a New Yorker", std::nullopt},
      {"Newark", "NJ"},
      {"Charlotte, North Carolina", "NC"},
  };
  for (const auto& c : cases) EXPECT_EQ(stateOf(c.text), c.state) << c.text;
}

// Each row asks whether one flag vocabulary finds a cue in the text; the failure message prints
// the vocabulary as its numeric value. The kAgePhrase rows fix the edges: two digits match and
// three do not, "Seventeen" matches and "eighteen" does not, and the singular "one year old" does
// not match.
TEST(Mentions, TestsEachFlagVocabulary) {
  struct {
    Vocabulary vocabulary;
    std::string text;
    bool found;
  } cases[] = {
      {Vocabulary::kNegation, "No, I wasn't", true},
      {Vocabulary::kNegation, "I haven't yet", true},
      {Vocabulary::kNegation, "nobody saw it", true},
      {Vocabulary::kNegation, "I know nothing", false},
      {Vocabulary::kGovernmentBody, "a county bus hit me", true},
      {Vocabulary::kGovernmentBody, "a Miami-Dade Transit bus", true},
      {Vocabulary::kGovernmentBody, "a countywide thing", false},
      {Vocabulary::kFederalBody, "a USPS truck", true},
      {Vocabulary::kFederalBody, "the VA hospital", true},
      {Vocabulary::kMotorVehicle, "on I-95", true},
      {Vocabulary::kMotorVehicle, "on I95 north", true},
      {Vocabulary::kMotorVehicle, "near i-4", true},
      {Vocabulary::kMotorVehicle, "give me a hi-5", false},
      {Vocabulary::kMotorVehicle, "in the driveway", false},
      {Vocabulary::kDeathInInjury, "he passed away", true},
      {Vocabulary::kDeathInCallerWords, "my father was killed", true},
      {Vocabulary::kDeathInCallerWords, "it killed me", false},
      {Vocabulary::kCustody, "he is being held", true},
      {Vocabulary::kCustody, "he was detained", false},  // detained alone is only a cite word
      {Vocabulary::kCustodyCite, "he was detained", true},
      {Vocabulary::kMinor, "my daughter was with me", true},
      {Vocabulary::kMinor, "my sons", false},
      {Vocabulary::kAgePhrase, "I am 45 years old", true},
      {Vocabulary::kAgePhrase, "a 5-year-old", true},
      {Vocabulary::kAgePhrase, "Seventeen Years Old", true},
      {Vocabulary::kAgePhrase, "eighteen years old", false},
      {Vocabulary::kAgePhrase, "145 years old", false},
      {Vocabulary::kAgePhrase, "one year old", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mentions(c.vocabulary, c.text), c.found)
        << static_cast<int>(c.vocabulary) << ": " << c.text;
  }
}

}  // namespace
}  // namespace calvero
