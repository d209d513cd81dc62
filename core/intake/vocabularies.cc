/*
 * Builds the fixed cue tables once, on first use, and answers the intake questions against them.
 * Each table is a function-local static created with new and never deleted. Its string_views
 * therefore stay valid for the whole run, including during static destruction, and the language
 * initializes each one only once even when first used from several threads. classifyPracticeArea
 * first asks a CueListSet which areas occur at all, then counts and weighs only those. The three
 * first-match lookups share firstValue, and mentions and Mentioned both index the flag
 * vocabularies by the Vocabulary value, so the array order must follow the enumeration.
 */
#include "core/intake/vocabularies.h"

#include <array>
#include <cassert>
#include <span>
#include <vector>

#include "core/intake/cues.h"

namespace calvero {
namespace {

// One row of the classifier: the id returned when the row wins, its weight, and the cues whose
// occurrences are counted.
struct AreaRow {
  std::string_view area;
  // The weight in tenths: scores are compared as whole numbers so that equal
  // scores stay equal (3 × 0.8 and 2 × 1.2 differ in binary fractions).
  int weight_tenths;
  CueList cues;
};

// Stems such as "injur…" or "foreclos…" match any word that begins with the stem, so one cue
// covers injury, injured and injuries. The array size 8 must equal the number of rows written.
const std::array<AreaRow, 8>& areaTable() {
  static const auto& table = *new std::array<AreaRow, 8>{{
      {"personal-injury",
       10,
       {"accident", "crash",          "collision",  "rear-ended", "rear ended", "rearended",
        "t-boned",  "tboned",         "hit me",     "hit my car", "hit us",     "slip",
        "slipped",  "fell",           "fall",       "dog bit",    "bitten",     "injur…",
        "hurt",     "whiplash",       "truck hit",  "car hit",    "pedestrian", "motorcycle",
        "premises", "wrongful death", "malpractice"}},
      {"family",
       12,
       {"divorce", "custody", "child support", "alimony", "visitation", "paternity", "timesharing",
        "time-sharing", "separation", "adoption", "domestic violence", "injunction", "my husband",
        "my wife", "my ex"}},
      {"criminal",
       11,
       {"arrest", "arrested", "charged", "dui", "dwi", "warrant", "probation", "jail", "bond",
        "felony", "misdemeanor", "possession", "battery", "theft", "public defender", "booked"}},
      {"immigration",
       13,
       {"immigration", "deport", "deported", "deportation", "removal", "asylum", "green card",
        "visa", "ice", "detained by immigration", "notice to appear", "citizenship",
        "naturalization", "naturalisation", "daca", "uscis", "work permit"}},
      {"employment",
       10,
       {"fired", "terminated", "wrongful termination", "harassed at work", "harassment at work",
        "unpaid wages", "unpaid overtime", "overtime", "discriminat…", "my boss", "my employer",
        "my manager"}},
      {"estate",
       8,
       {"probate", "will", "estate", "passed away and", "trust", "guardianship", "inheritance"}},
      {"bankruptcy",
       12,
       {"bankruptcy", "chapter 7", "chapter 13", "foreclos…", "debt collector", "creditors",
        "garnish"}},
      {"real-estate",
       9,
       {"landlord", "evict", "evicted", "eviction", "lease", "closing", "title", "hoa"}},
  }};
  return table;
}

// Rows are tried in order and the first row whose cues occur wins, so specific incidents come
// before general ones. For example, "the semi crash" gives Commercial truck collision, not Motor
// vehicle collision, because the truck row is listed first.
const CueTable<std::string_view>& incidentTable() {
  static const auto& table = *new CueTable<std::string_view>{
      {"Commercial truck collision",
       {"box truck", "semi", "18-wheeler", "18 wheeler", "tractor-trailer", "tractor trailer",
        "delivery truck", "commercial truck"}},
      {"Rear-end collision", {"rear-ended", "rear ended", "rearended"}},
      {"Intersection collision", {"t-boned", "tboned", "ran a red light", "ran the red light"}},
      {"Motorcycle collision", {"motorcycle"}},
      {"Pedestrian struck by vehicle", {"pedestrian", "crossing the street", "in the crosswalk"}},
      {"Motor vehicle collision", {"car accident", "crash", "collision", "hit my car", "wreck"}},
      {"Slip and fall (premises)", {"slipped", "slip and fall", "tripped", "fell"}},
      // The word dog and, anywhere later, a word beginning with bit.
      {"Dog bite", {Cue::pattern(R"(dog\b[\s\S]*\bbit\w*)"), "bitten by"}},
      {"Medical negligence",
       {"surgery", "surgeon", "misdiagnos…", "wrong medication", "malpractice"}},
      {"DUI arrest", {"dui", "dwi", "driving under the influence"}},
      {"Criminal charge", {"arrested", "charged with"}},
      {"Dissolution of marriage", {"divorce", "dissolution"}},
      {"Custody / timesharing", {"custody", "timesharing", "time-sharing", "visitation"}},
      {"Child support", {"child support"}},
      {"Domestic violence injunction", {"injunction", "restraining order", "domestic violence"}},
      {"Removal proceedings", {"notice to appear", "removal proceedings", "deport"}},
      {"Immigration detention",
       {"detained by ice", "detained by immigration", "ice picked", "ice detained", "ice took"}},
      {"Asylum", {"asylum"}},
      {"Adjustment of status", {"green card", "adjustment of status"}},
      {"Termination of employment", {"fired", "terminated"}},
      {"Eviction", {"evict…"}},
  };
  return table;
}

// Two rows share the value "severe", which keeps death words apart from bodily-injury words while
// giving one answer. Because the severe rows come first, a sentence holding both "broken" and
// "sore" is severe.
const CueTable<std::string_view>& severityTable() {
  static const auto& table = *new CueTable<std::string_view>{
      {"severe", {"died", "passed away", "killed", "fatal"}},
      {"severe",
       {"broke", "broken", "fractur…", "surgery", "admitted", "hospitalized", "hospitalised", "icu",
        "intensive care", "concussion", "head injury", "brain", "paraly…", "amputat…",
        "internal bleeding", "unconscious", "knocked out"}},
      {"moderate", {"whiplash", "neck",     "back",      "spine",    "shoulder", "knee", "hip",
                    "wrist",    "herniat…", "disc",      "stitches", "sprain…",  "torn", "numb…",
                    "tingling", "headache", "headaches", "dizz…",    "burn",     "burns"}},
      {"minor", {"bruis…", "sore", "scratch…", "scrape…", "shaken up", "minor"}},
  };
  return table;
}

// The first row with a matching cue wins, so a text naming both Miami and Atlanta gives FL.
const CueTable<std::string_view>& stateTable() {
  static const auto& table = *new CueTable<std::string_view>{
      // "fla" also covers "fla.": the "." ends the word.
      {"FL", {"florida",         "fla",
              "miami",           "dade",
              "broward",         "palm beach",
              "fort lauderdale", "ft lauderdale",
              "ft. lauderdale",  "hialeah",
              "doral",           "kendall",
              "homestead",       "orlando",
              "tampa",           "jacksonville",
              "tallahassee",     "naples",
              "i-95 in miami",   "i95 in miami",
              "i-95 in broward", "i95 in broward",
              "hollywood, fl",   "pembroke pines",
              "coral gables"}},
      {"GA", {"georgia", "atlanta"}},
      {"NY", {"new york", "brooklyn", "queens", "manhattan"}},
      {"TX", {"texas", "houston", "dallas", "austin"}},
      {"CA", {"california", "los angeles", "san diego"}},
      {"AL", {"alabama"}},
      {"NC", {"north carolina", "charlotte"}},
      {"NJ", {"new jersey", "newark"}},
  };
  return table;
}

// In the order of the Vocabulary enumeration.
const std::array<CueList, 10>& flagVocabularies() {
  // The size 10 must equal the number of Vocabulary values. kCustodyCite differs from kCustody
  // only in accepting "detained" without a following "at" or "by".
  static const auto& table = *new std::array<CueList, 10>{{
      // kNegation
      {"no", "nope", "not yet", "haven't", "havent", "have not", "didn't", "didnt", "did not",
       "none", "nobody", "no one", "never"},
      // kGovernmentBody
      {"city of", "county", "miami-dade transit", "metrobus", "school board", "school bus",
       "police car", "police cruiser", "police vehicle", "sheriff", "state of florida", "fdot",
       "department of transportation", "public works"},
      // kFederalBody
      {"usps", "postal service", "postal truck", "mail truck", "post office", "federal",
       "va hospital", "veterans affairs"},
      // kMotorVehicle: an interstate is i, an optional hyphen and a number.
      {"car", "truck", "vehicle", "driver", "drove", "driving", "motorcycle", "bus", "rear-ended",
       "rear ended", "rearended", "t-boned", "tboned", "crash", "collision",
       Cue::pattern("i-?[0-9]+"), "highway", "turnpike"},
      // kDeathInInjury
      {"died", "passed away", "killed", "fatal"},
      // kDeathInCallerWords
      {"was killed", "died in", "passed away after", "passed away from", "passed away because"},
      // kCustody
      {"still in jail", "in custody", "being held", "detained at", "detained by", "locked up"},
      // kCustodyCite
      {"still in jail", "in custody", "being held", "detained", "locked up"},
      // kMinor
      {"my son", "my daughter", "my kid", "my child", "my children", "my kids", "minor",
       "years old"},
      // kAgePhrase
      {Cue::pattern("(?:[0-9]{1,2}|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|"
                    "thirteen|fourteen|fifteen|sixteen|seventeen)[- ]years?[- ]old")},
  }};
  return table;
}

// Returns the value of the table's first matching row. The view points into a static table that is
// never destroyed, so it cannot dangle.
std::optional<std::string_view> firstValue(const CueTable<std::string_view>& table,
                                           std::string_view text) {
  const std::string_view* value = table.firstIn(text);
  if (value == nullptr) return std::nullopt;
  return *value;
}

}  // namespace

AreaScore classifyPracticeArea(std::string_view text) {
  // Built once over the area lists in table order. The loop below indexes areaTable with the
  // indices it reports, which relies on those indices following this order.
  static const auto& occurring = *[] {
    std::vector<const CueList*> lists;
    for (const AreaRow& row : areaTable()) lists.push_back(&row.cues);
    return new CueListSet(lists);
  }();
  std::string_view winner = "other";
  // Starting at 0 with a strict > below has two effects: a text with no cue keeps "other" with
  // score 0, and an equal later score never displaces the current winner.
  size_t best_tenths = 0;
  // Only the areas whose cues occur at all are counted; the others score 0.
  for (const size_t i : occurring.occurring(text)) {
    const AreaRow& row = areaTable()[i];
    // Scores stay in whole tenths for comparison. For example, three estate cues give 3 × 8 = 24
    // tenths and two bankruptcy cues give 2 × 12 = 24, which is an exact tie.
    const size_t tenths = row.cues.countIn(text) * static_cast<size_t>(row.weight_tenths);
    if (tenths > best_tenths) {
      winner = row.area;
      best_tenths = tenths;
    }
  }
  // Converts tenths back to the documented score, so 24 tenths become 2.4.
  return {winner, static_cast<double>(best_tenths) / 10.0};
}

std::optional<std::string_view> incidentTypeOf(std::string_view text) {
  return firstValue(incidentTable(), text);
}

std::optional<std::string_view> severityOf(std::string_view sentence) {
  return firstValue(severityTable(), sentence);
}

std::optional<std::string_view> stateOf(std::string_view text) {
  return firstValue(stateTable(), text);
}

bool mentions(Vocabulary vocabulary, std::string_view text) {
  // The enum value is the index into flagVocabularies. The assert catches a value cast from
  // outside the enumeration, but only in builds where assert is active.
  const auto index = static_cast<size_t>(vocabulary);
  assert(index < flagVocabularies().size());
  return flagVocabularies()[index].occursIn(text);
}

// Sets bit i of found_ for each vocabulary i that occurs, using one CueListSet over all ten lists.
// The lists are pushed in enumeration order, so bit k is the answer operator() reads for
// Vocabulary k.
Mentioned::Mentioned(std::string_view text) {
  static const auto& all = *[] {
    std::vector<const CueList*> lists;
    for (const CueList& list : flagVocabularies()) lists.push_back(&list);
    return new CueListSet(lists);
  }();
  // found_ is a uint32_t with one bit per vocabulary, so this stops compilation once the last
  // vocabulary's index reaches 32.
  static_assert(static_cast<size_t>(Vocabulary::kAgePhrase) < 32, "one bit per vocabulary");
  for (const size_t i : all.occurring(text)) found_ |= 1u << i;
}

}  // namespace calvero
