// The fixed English vocabularies of the intake analysis: the weighted
// practice-area classifier, the first-match tables (incident type, injury
// severity, state) and the flag vocabularies (negation, government and
// federal bodies, motor vehicles, death, custody, minors, ages).
//
// The words, their order and the weights are data of the program and decide
// the results. Every cue matches as whole words, ignoring ASCII letter case
// (see cues.h); a cue ending in "…" is a stem.
//
// All functions are pure, never fail, and are safe to call from several
// threads (the tables are compiled once, on first use).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace calvero {

struct AreaScore {
  std::string_view area;  // a practice area id ("personal-injury"), or "other"
  double score = 0;       // occurrences × the area's weight; 0 when nothing matched

  bool operator==(const AreaScore&) const = default;
};

// Scores every practice area by the occurrences of its cues (counted left to
// right without overlap) times its weight, and returns the best; on equal
// scores the area listed first keeps the win. A text without any cue gives
// {"other", 0}. Weights: personal-injury 1, family 1.2, criminal 1.1,
// immigration 1.3, employment 1, estate 0.8, bankruptcy 1.2, real-estate 0.9.
AreaScore classifyPracticeArea(std::string_view text);

// The first incident type of the table whose cues occur in the text
// ("Commercial truck collision", "Rear-end collision", ... "Eviction").
std::optional<std::string_view> incidentTypeOf(std::string_view text);

// The severity of an injury sentence: "severe", "moderate" or "minor". Only
// the first two rows give "severe", so "severe" also answers whether the
// sentence holds a cue of either of them.
std::optional<std::string_view> severityOf(std::string_view sentence);

// The two-letter code of the first state whose cues occur in the text.
std::optional<std::string_view> stateOf(std::string_view text);

enum class Vocabulary {
  kNegation,            // no, nope, not yet, haven't, did not, nobody, never ...
  kGovernmentBody,      // city of, county, school bus, sheriff, fdot ...
  kFederalBody,         // usps, postal truck, post office, federal, va hospital ...
  kMotorVehicle,        // car, truck, driver, crash, i-95 / i95, highway ...
  kDeathInInjury,       // died, passed away, killed, fatal
  kDeathInCallerWords,  // was killed, died in, passed away after/from/because
  kCustody,             // still in jail, in custody, being held, detained at/by, locked up
  kCustodyCite,         // as kCustody, but detained alone also counts
  kMinor,               // my son, my daughter, my kid(s), my child(ren), minor, years old
  kAgePhrase,           // 1-2 digits or two..seventeen, "-"/" ", year(s), "-"/" ", old
};

// Whether any cue of the vocabulary occurs in the text.
bool mentions(Vocabulary vocabulary, std::string_view text);

// Which vocabularies occur in a text, found in one pass over it: a long text
// (all of a caller's words) asked about several of them is read once, not
// once per vocabulary. Each answer is mentions()'s.
class Mentioned {
 public:
  explicit Mentioned(std::string_view text);
  bool operator()(Vocabulary vocabulary) const { return (found_ >> static_cast<unsigned>(vocabulary)) & 1u; }

 private:
  uint32_t found_ = 0;
};

}  // namespace calvero
