#include "core/intake/analyser.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include <re2/re2.h>

#include "core/base/text.h"
#include "core/intake/calendar.h"
#include "core/intake/cues.h"
#include "core/intake/date_phrases.h"
#include "core/intake/recognisers.h"
#include "core/intake/topics.h"
#include "core/intake/vocabularies.h"
#include "core/records/labels.h"

namespace calvero {
namespace {

// JavaScript's \s, for the patterns below that callers' spacing passes
// through (RE2's own \s is ASCII only).
#define JS_SPACE \
  "[\\t\\n\\v\\f\\r \\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}\\x{205f}\\x{3000}\\x{feff}]"

// A call names a handful of people and companies. Past these limits a
// transcript is not an interview any more (a pasted list, a runaway
// transcription): further names are not parties, and every new name is then
// compared with a bounded list, which keeps the analysis linear in the text.
constexpr size_t kMaxParties = 100;
constexpr size_t kMaxNameChars = 80;

// Patterns that ignore letter case for ASCII letters only: RE2's (?i) would
// also let the long s or the Kelvin sign stand for s and k.
RE2 caseless(std::string_view pattern) { return RE2(asciiCaseless(pattern)); }

std::string lower(std::string_view s) { return text::asciiLower(s); }

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The byte offset `count` code points before `byte` (or 0).
size_t backChars(std::string_view s, size_t byte, size_t count) {
  for (; count > 0 && byte > 0; --count) {
    --byte;
    while (byte > 0 && isContinuation(s[byte])) --byte;
  }
  return byte;
}

// The byte offset `count` code points after `byte` (or the end).
size_t forwardChars(std::string_view s, size_t byte, size_t count) {
  for (; count > 0 && byte < s.size(); --count) {
    ++byte;
    while (byte < s.size() && isContinuation(s[byte])) ++byte;
  }
  return byte;
}

// Byte offsets of the code-point indexes of one scan's hits. Hits come in
// text order, so each lookup walks on from the previous one instead of from
// the start of the text.
class ByteOffsets {
 public:
  explicit ByteOffsets(std::string_view s) : s_(s) {}
  size_t operator()(size_t index) {
    if (index < index_) index_ = byte_ = 0;
    byte_ = forwardChars(s_, byte_, index - index_);
    index_ = index;
    return byte_;
  }

 private:
  std::string_view s_;
  size_t index_ = 0;
  size_t byte_ = 0;
};

std::string firstSentence(std::string_view answer) {
  const auto sentences = splitSentences(answer);
  return sentences.empty() ? std::string() : sentences.front();
}

// A cite that grows as more answers support it. The numbers it holds are
// also kept in a set, so that a name or a narrative spread over thousands of
// answers does not make every merge scan the whole list.
class GrowingCite {
 public:
  GrowingCite() = default;
  explicit GrowingCite(const CiteList& first) { merge(first); }

  // Appends the numbers of `from` that the cite does not hold yet.
  void merge(const CiteList& from) {
    for (int n : from) {
      if (held_.insert(n).second) cite_.push_back(n);
    }
  }
  const CiteList& cite() const { return cite_; }

 private:
  CiteList cite_;
  std::unordered_set<int> held_;
};

std::string withoutFinal(std::string s, std::string_view chars) {
  if (!s.empty() && chars.find(s.back()) != std::string_view::npos) s.pop_back();
  return s;
}

// Whether the text begins, after any white space, with one of the words.
bool beginsWith(std::string_view s, const RE2& re) { return RE2::PartialMatch(s, re); }

// The questions and answers of the lines, their text made valid UTF-8. The
// lines are copied only when one of them needs repair.
std::vector<QaPair> pairsOf(const std::vector<TranscriptLine>& lines) {
  const bool valid = std::all_of(lines.begin(), lines.end(),
                                 [](const TranscriptLine& line) { return text::isValidUtf8(line.text); });
  if (valid) return pairQuestions(lines);
  std::vector<TranscriptLine> repaired = lines;
  for (auto& line : repaired) line.text = text::sanitizeUtf8(line.text);
  return pairQuestions(repaired);
}

class Analysis {
 public:
  Analysis(const std::vector<TranscriptLine>& lines, LocalClock clock)
      : clock_(std::move(clock)), pairs_(pairsOf(lines)) {
    std::vector<std::string> caller;
    answers_.reserve(pairs_.size());
    cites_.reserve(pairs_.size());
    for (const auto& pair : pairs_) {
      for (const auto& line : pair.a) {
        if (line.speaker == "caller") caller.push_back(line.text);
      }
      answers_.push_back(answerText(pair));
      cites_.push_back(answerCite(pair));
    }
    caller_text_ = text::join(caller, " ");
  }

  IntakeAnalysis run() {
    for (size_t i = 0; i < pairs_.size(); ++i) {
      const std::string& answer = answers_[i];
      if (answer.empty()) continue;
      readAnswer(pairs_[i].key, answer, cites_[i]);
      collectDates(pairs_[i].key, answer, cites_[i]);
    }
    return finish();
  }

 private:
  // Every party found goes through here: a name already on the list (or one
  // of the same kind containing it, or contained in it) takes the new cite
  // and fills its phone and note; its name, role and kind stay.
  void addParty(Party party) {
    if (text::codePointCount(party.name) > kMaxNameChars) return;
    // Every letter is lowered, not only ASCII: "ÁNGEL" and "Ángel" are one name.
    const std::string name = text::lowerCase(party.name);
    for (size_t i = 0; i < parties_.size(); ++i) {
      const std::string& other = lowered_names_[i];
      const bool same = other == name ||
                        (parties_[i].kind == party.kind && (contains(other, name) || contains(name, other)));
      if (!same) continue;
      Party& existing = parties_[i];
      if (party.cite) party_cites_[i].merge(*party.cite);
      if (!existing.phone && party.phone) existing.phone = party.phone;
      if (!existing.note && party.note) existing.note = party.note;
      return;
    }
    if (parties_.size() >= kMaxParties) return;
    party_cites_.emplace_back(party.cite.value_or(CiteList{}));
    parties_.push_back(std::move(party));
    lowered_names_.push_back(name);
  }

  static Party party(std::string name, std::string role, std::string kind, const CiteList& cite) {
    Party p;
    p.name = std::move(name);
    p.role = std::move(role);
    p.kind = std::move(kind);
    p.cite = cite;
    return p;
  }

  void readAnswer(const std::string& key, const std::string& answer, const CiteList& cite) {
    if (key == "name") return readName(answer, cite);
    if (key == "phone") {
      const auto phones = findPhones(answer);
      if (!phones.empty()) {
        facts_.phone = phones.front();
        facts_.phoneCite = cite;
      }
      return;
    }
    if (key == "email") {
      const auto emails = findEmails(answer);
      if (!emails.empty()) {
        facts_.email = emails.front();
        facts_.emailCite = cite;
      }
      return;
    }
    if (key == "narrative") {
      if (facts_.narrative) {
        facts_.narrative->append(" ").append(answer);
      } else {
        facts_.narrative = answer;
      }
      narrative_cite_.merge(cite);
      return;
    }
    if (key == "where") return readWhere(answer, cite);
    if (key == "injuries") return readInjuries(answer, cite);
    if (key == "treatment") return readTreatment(answer, cite);
    if (key == "otherParty") return readOtherSide(answer, cite);
    if (key == "insurance") return readInsurers(answer, cite);
    if (key == "police") return readPolice(answer, cite);
    if (key == "witnesses") return readWitnesses(answer, cite);
    if (key == "custody") return readCustody(answer, cite);
    if (key == "counsel") return readCounsel(answer, cite);
    if (key == "callback") {
      // An answer of a lone "." leaves no best time to show.
      std::string callback = withoutFinal(answer, ".");
      if (callback.empty()) return;
      facts_.callback = std::move(callback);
      facts_.callbackCite = cite;
    }
  }

  void readName(const std::string& answer, const CiteList& cite) {
    if (facts_.clientName) return;
    // Letters of the name spelled out one by one are not part of it.
    static const CueList kSpelling{"that's", "thats", "its spelled", "it's spelled", "spelled"};
    std::string rest = answer;
    if (const auto cut = kSpelling.findIn(rest)) rest.resize(cut->begin);

    // "My name is John", "I'm Ana María López": only the introduction's first
    // letter may be a capital, and the name is one to three words, each a
    // capital and letters, digits, "_", apostrophes or hyphens, in any script.
    // The introduction begins where a word begins, in any script too. A word
    // must end where the caller's word ends: a letter followed by a combining
    // accent is no word's end (the words are then taken as they stand).
    static const RE2 kIntroduction(
        "(?:^|[^\\p{L}\\p{N}_])"
        "(?:[Mm]y name is|[Nn]ame's|[Nn]ames|[Tt]his is|[Ii]t's|[Ii]ts|[Ii]'m|[Ii]m|[Ii] am)" JS_SPACE
        "+(\\p{Lu}[\\p{L}\\p{N}_'\\x{2019}-]+(?:" JS_SPACE "+\\p{Lu}[\\p{L}\\p{N}_'\\x{2019}-]+){0,2})"
        "(?:$|[^\\p{L}\\p{M}\\p{N}])");
    std::string name;
    if (!RE2::PartialMatch(rest, kIntroduction, &name)) {
      const auto hits = findPersonNames(rest);
      name = hits.empty() ? capitalisedWords(rest) : hits.front().name;
    }
    if (name.empty()) return;
    facts_.clientName = withoutFinal(name, ".,");
    facts_.clientNameCite = cite;
  }

  // The first three capitalised words that are not name stop words, with
  // full stops, commas and exclamation marks removed.
  static std::string capitalisedWords(std::string_view s) {
    std::string cleaned;
    for (char c : s) {
      if (c != '.' && c != ',' && c != '!') cleaned.push_back(c);
    }
    const std::string spaced = text::collapseSpaces(cleaned);
    std::vector<std::string> kept;
    for (const auto& word : text::split(spaced, ' ')) {
      if (kept.size() == 3) break;
      if (!word.empty() && word[0] >= 'A' && word[0] <= 'Z' && !isNameStopWord(word)) {
        kept.emplace_back(word);
      }
    }
    return text::join(kept, " ");
  }

  void readWhere(const std::string& answer, const CiteList& cite) {
    // Only whole lead-ins: "It wasn't far" keeps its first word.
    static const RE2 kLead = caseless("^(?:it was|it happened|this was|we were|i was)\\b" JS_SPACE "*");
    std::string location = answer;
    RE2::Replace(&location, kLead, "");
    location = withoutFinal(std::move(location), ".");
    // "It was." names no place; an empty location would print as one.
    if (location.empty()) return;
    facts_.location = std::move(location);
    facts_.locationCite = cite;
  }

  void readInjuries(const std::string& answer, const CiteList& cite) {
    static const RE2 kNegated = caseless("^" JS_SPACE "*(?:no|not)\\b");
    static const RE2 kFiller = caseless("^(?:yeah|yes|um|uh|well)[, ]+");
    for (const auto& sentence : splitSentences(answer)) {
      if (beginsWith(sentence, kNegated)) continue;
      std::string injury_text(text::trimStart(sentence));
      RE2::Replace(&injury_text, kFiller, "");
      // A sentence without a graded cue is still the caller's injury; it is
      // kept as "minor" rather than dropped.
      const auto severity = severityOf(sentence);
      addInjury(Injury{std::string(text::trim(injury_text)), std::string(severity.value_or("minor")), cite});
    }
  }

  void addInjury(Injury injury) {
    injury_texts_.insert(injury.text);
    facts_.injuries.push_back(std::move(injury));
  }

  void readTreatment(const std::string& answer, const CiteList& cite) {
    const std::string first = firstSentence(answer);
    if (mentions(Vocabulary::kNegation, first)) {
      // "No, but my wife took me to the ER" is treatment all the same.
      static const CueList kWent{"went", "go", "taken", "took"};
      static const CueList kPlace{"hospital", "er", "emergency", "urgent care"};
      const auto went = kWent.findIn(first);
      const bool went_somewhere = went && kPlace.findIn(first, went->end).has_value();
      if (!went_somewhere) facts_.noTreatmentYet = true;
    }
    facts_.treatment = answer;
    facts_.treatmentCite = cite;
    for (const auto& sentence : splitSentences(answer)) {
      if (severityOf(sentence) != std::optional<std::string_view>("severe")) continue;
      std::string trimmed(text::trim(sentence));
      if (injury_texts_.count(trimmed)) continue;
      addInjury(Injury{std::move(trimmed), "severe", cite});
    }
  }

  void readOtherSide(const std::string& answer, const CiteList& cite) {
    for (const auto& hit : findCompanies(answer)) {
      addParty(party(hit.name, "opposing business", "company", cite));
    }
    ByteOffsets offsets(answer);
    for (const auto& hit : findPersonNames(answer)) {
      const size_t at = offsets(hit.index);
      const size_t from = backChars(answer, at, 60);
      const std::string window = lower(std::string_view(answer).substr(from, at - from));
      auto any = [&](std::initializer_list<std::string_view> words) {
        return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return contains(window, w); });
      };
      // Tested anywhere, inside longer words too ("ex" in "next").
      std::string role = "opposing party";
      if (any({"driver", "driving"})) {
        role = "opposing driver";
      } else if (any({"husband", "wife", "ex", "spouse", "partner"})) {
        role = "spouse";
      } else if (any({"boss", "manager", "supervisor"})) {
        role = "employer";
      }
      addParty(party(hit.name, role, "person", cite));
    }
    // Every number is offered to the same party, which takes the first one
    // only, and only when it has no number yet.
    const auto phones = findPhones(answer);
    if (phones.empty()) return;
    const auto holder = std::find_if(parties_.rbegin(), parties_.rend(), [](const Party& p) {
      return isOtherSide(p.role) || p.role == "spouse";
    });
    if (holder != parties_.rend() && !holder->phone) holder->phone = phones.front();
  }

  void readInsurers(const std::string& answer, const CiteList& cite) {
    static const CueList kMine{"my", "i have", "i've got", "ive got", "we have", "our", "mine"};
    static const CueList kTheirs{"their", "his", "her", "the company's", "the companys",
                                 "the truck's", "the trucks", "they", "the other"};
    static const RE2 kClaim = caseless("claim(?: number)?" JS_SPACE "*(?:is|was|:)?" JS_SPACE "*([A-Za-z0-9-]{5,})");
    for (const auto& sentence : splitSentences(answer)) {
      const auto hits = findInsurers(sentence);
      if (hits.empty()) continue;
      // The ownership words never overlap one another, so the first one in
      // the sentence is also the one that ends first: the text before a hit
      // holds one exactly when that first one ends before the hit.
      const auto mine = kMine.findIn(sentence);
      ByteOffsets offsets(sentence);
      for (const auto& hit : hits) {
        const size_t at = offsets(hit.index);
        const std::string_view near = std::string_view(sentence).substr(0, at).substr(backChars(sentence, at, 40));
        const bool clients = mine && mine->end <= at && !kTheirs.occursIn(near);
        addParty(party(hit.name, clients ? "insurer (client)" : "insurer (opposing)", "company", cite));
      }
      std::string number;
      if (RE2::PartialMatch(sentence, kClaim, &number) && !parties_.empty()) {
        parties_.back().note = "Claim " + number;
      }
    }
  }

  void readPolice(const std::string& answer, const CiteList& cite) {
    if (mentions(Vocabulary::kNegation, firstSentence(answer))) return;
    static const RE2 kReport = caseless("\\b(?:report|case)(?: number)?" JS_SPACE "*(?:is|was|:)?" JS_SPACE
                                        "*([A-Za-z0-9-]{5,})");
    // Letter case as written; at one place the agency listed first wins
    // ("Miami Police Department" gives Miami Police).
    static const RE2 kAgency(
        "\\b(Florida Highway Patrol|FHP|Miami-Dade Police|Miami Police|Broward Sheriff's Office|"
        "Broward Sheriffs Office|BSO|[A-Z][a-z]+ Police Department|[A-Z][a-z]+ County Sheriff)");
    std::vector<std::string> pieces;
    std::string agency, number;
    if (RE2::PartialMatch(answer, kAgency, &agency)) pieces.push_back(agency);
    if (RE2::PartialMatch(answer, kReport, &number)) pieces.push_back("report " + number);
    facts_.policeReport = pieces.empty() ? answer : text::join(pieces, ", ");
    facts_.policeReportCite = cite;
  }

  void readWitnesses(const std::string& answer, const CiteList& cite) {
    const std::string first = firstSentence(answer);
    if (mentions(Vocabulary::kNegation, std::string_view(first).substr(0, forwardChars(first, 0, 12)))) return;
    const auto phones = findPhones(answer);
    size_t k = 0;
    for (const auto& hit : findPersonNames(answer)) {
      Party p = party(hit.name, "witness", "person", cite);
      if (k < phones.size()) p.phone = phones[k];
      ++k;
      addParty(std::move(p));
    }
  }

  void readCustody(const std::string& answer, const CiteList& cite) {
    static const CueList kYes{"yes", "yeah", "he is", "she is", "they are", "he's", "hes", "she's", "shes", "still"};
    static const RE2 kNo = caseless("^" JS_SPACE "*no\\b");
    const std::string first = firstSentence(answer);
    if (kYes.occursIn(std::string_view(first).substr(0, forwardChars(first, 0, 40))) && !beginsWith(first, kNo)) {
      facts_.custody = true;
      facts_.custodyCite = cite;
    }
  }

  void readCounsel(const std::string& answer, const CiteList& cite) {
    static const RE2 kDeclined = caseless("^" JS_SPACE "*(?:no|nope|not)\\b");
    if (beginsWith(answer, kDeclined)) return;
    facts_.priorCounsel = answer;
    facts_.priorCounselCite = cite;
    for (const auto& hit : findPersonNames(answer)) {
      addParty(party(hit.name, "prior counsel", "person", cite));
    }
  }

  // What a spoken date is, from the words around it and the question it
  // answered; the first rule that holds decides.
  static std::string dateKind(const std::string& topic, std::string_view window) {
    static const CueList kService{"served", "papers"};
    // "The judge denied my case on March 3" is the day of a decision, from
    // which an appeal runs, not a court date: a ruling is looked for before
    // the judge is.
    static const CueList kRuling{"denied", "ruled"};
    static const CueList kCourt{"court", "hearing", "arraignment", "judge"};
    static const CueList kDecision{"decision", "ordered", "denied", "judge ruled"};
    static const CueList kEntry{"entered", "came to the us", "came to the united states", "arrived"};
    static const CueList kNotice{"letter", "notice"};
    static const CueList kArrest{"arrest\u2026"};
    static const CueList kTreatment{"doctor", "hospital", "er", "urgent care", "clinic", "chiro"};
    // The window is read once for all of them.
    static const CueList* const kLists[] = {&kService, &kRuling, &kCourt,  &kDecision,
                                            &kEntry,   &kNotice, &kArrest, &kTreatment};
    static const CueListSet kAll(kLists);
    uint32_t found = 0;
    for (const size_t i : kAll.occurring(window)) found |= 1u << i;
    const auto in = [&](const CueList& list) {
      return (found >> static_cast<unsigned>(std::find(std::begin(kLists), std::end(kLists), &list) -
                                             std::begin(kLists))) & 1u;
    };
    if (in(kService)) return "service";
    if (in(kRuling)) return "decision";
    if (in(kCourt)) return "court";
    if (in(kDecision)) return "decision";
    if (in(kEntry)) return "entry";
    if (in(kNotice)) return "notice";
    if (in(kArrest) || topic == "custody") return "arrest";
    if (topic == "treatment" || in(kTreatment)) return "treatment";
    if (topic == "when" || topic == "narrative") return "incident";
    return "other";
  }

  void collectDates(const std::string& topic, const std::string& answer, const CiteList& cite) {
    ByteOffsets offsets(answer);
    for (auto& phrase : extractDatePhrases(answer, clock_.date, clock_.dow)) {
      // The window: 50 characters before the phrase to 30 after its end.
      const size_t at = offsets(static_cast<size_t>(phrase.index));
      const size_t start = backChars(answer, at, 50);
      const size_t end = forwardChars(answer, at, text::codePointCount(phrase.spoken) + 30);
      const std::string kind = dateKind(topic, lower(std::string_view(answer).substr(start, end - start)));
      if (!date_keys_.insert(kind + " " + phrase.date).second) continue;
      dates_.push_back(DateMention{kind, std::move(phrase.date), std::string(dateKindLabel(kind)),
                                   std::move(phrase.spoken), cite});
    }
  }

  void fillFallbacks() {
    // A number read from the other side's or a witness's answer is theirs,
    // not the caller's.
    if (!facts_.phone) {
      for (size_t i = 0; i < pairs_.size(); ++i) {
        if (pairs_[i].key == "otherParty" || pairs_[i].key == "witnesses") continue;
        const auto phones = findPhones(answers_[i]);
        if (phones.empty()) continue;
        facts_.phone = phones.front();
        facts_.phoneCite = cites_[i];
        break;
      }
    }
    if (!facts_.email) {
      for (size_t i = 0; i < pairs_.size(); ++i) {
        const auto emails = findEmails(answers_[i]);
        if (emails.empty()) continue;
        facts_.email = emails.front();
        facts_.emailCite = cites_[i];
        break;
      }
    }
    const auto email_pair =
        std::find_if(pairs_.begin(), pairs_.end(), [](const QaPair& p) { return p.key == "email"; });
    if (email_pair != pairs_.end()) {
      static const CueList kUnsure{"email needs confirmation", "not sure how to spell", "don't have email",
                                   "dont have email", "don't have an email", "dont have an email"};
      if (kUnsure.occursIn(answers_[static_cast<size_t>(email_pair - pairs_.begin())])) {
        facts_.emailUnconfirmed = true;
      }
    }
  }

  void addAccountCompanies() {
    for (size_t i = 0; i < pairs_.size(); ++i) {
      const std::string& key = pairs_[i].key;
      if (key != "narrative" && key != "when" && key != "where") continue;
      const std::string& answer = answers_[i];
      const CiteList& cite = cites_[i];
      for (const auto& hit : findCompanies(answer)) addParty(party(hit.name, "opposing business", "company", cite));
      for (const auto& hit : findInsurers(answer)) addParty(party(hit.name, "insurer (opposing)", "company", cite));
    }
  }

  void custodyFromWholeCall(const Mentioned& caller) {
    if (facts_.custody || !caller(Vocabulary::kCustody)) return;
    facts_.custody = true;
    GrowingCite cite;
    for (size_t i = 0; i < pairs_.size(); ++i) {
      if (mentions(Vocabulary::kCustodyCite, answers_[i])) cite.merge(cites_[i]);
    }
    facts_.custodyCite = cite.cite();
  }

  // The account of the incident: the narrative, then the answers about when
  // and about the other side.
  std::string incidentText() const {
    std::vector<std::string> pieces{facts_.narrative.value_or("")};
    for (size_t i = 0; i < pairs_.size(); ++i) {
      if (pairs_[i].key == "when" || pairs_[i].key == "otherParty") pieces.push_back(answers_[i]);
    }
    return text::join(pieces, " ");
  }

  // The narrative decides when it holds any cue; otherwise all of the
  // caller's words do.
  std::string practiceArea() const {
    if (facts_.narrative) {
      const AreaScore score = classifyPracticeArea(*facts_.narrative);
      if (score.score > 0) return std::string(score.area);
    }
    return std::string(classifyPracticeArea(caller_text_).area);
  }

  void addClientParty() {
    if (!facts_.clientName) return;
    Party client = party(*facts_.clientName, "client", "person", facts_.clientNameCite.value_or(CiteList{}));
    client.phone = facts_.phone;
    client.email = facts_.email;
    parties_.insert(parties_.begin(), std::move(client));
  }

  bool deathReported(const Mentioned& caller) const {
    const bool in_injury = std::any_of(facts_.injuries.begin(), facts_.injuries.end(), [](const Injury& i) {
      return mentions(Vocabulary::kDeathInInjury, i.text);
    });
    return in_injury || caller(Vocabulary::kDeathInCallerWords);
  }

  IntakeAnalysis finish() {
    if (facts_.narrative) facts_.narrativeCite = narrative_cite_.cite();
    fillFallbacks();
    addAccountCompanies();
    for (size_t i = 0; i < parties_.size(); ++i) parties_[i].cite = party_cites_[i].cite();
    // All of the caller's words, and the account, are each read once for
    // every vocabulary asked of them below.
    const Mentioned caller(caller_text_);
    custodyFromWholeCall(caller);
    if (caller(Vocabulary::kMinor) && caller(Vocabulary::kAgePhrase)) {
      facts_.minorsInvolved = true;
    }
    const std::string incident = incidentText();
    const Mentioned in_incident(incident);
    if (const auto type = incidentTypeOf(incident)) {
      facts_.incidentType = std::string(*type);
      facts_.incidentTypeCite = facts_.narrativeCite;
    }
    IntakeAnalysis result;
    result.area = practiceArea();
    if (const auto state = stateOf(facts_.location.value_or("") + " " + facts_.narrative.value_or(""))) {
      facts_.state = std::string(*state);
    }
    addClientParty();
    result.death = deathReported(caller);
    result.governmentDefendant =
        in_incident(Vocabulary::kGovernmentBody) ||
        std::any_of(parties_.begin(), parties_.end(),
                    [](const Party& p) { return mentions(Vocabulary::kGovernmentBody, p.name); });
    result.federalDefendant = in_incident(Vocabulary::kFederalBody);
    result.motorVehicle = in_incident(Vocabulary::kMotorVehicle);
    result.areaCite = facts_.narrativeCite.value_or(CiteList{});
    result.facts = std::move(facts_);
    result.parties = std::move(parties_);
    result.dates = std::move(dates_);
    result.qa = std::move(pairs_);
    return result;
  }

  LocalClock clock_;
  std::vector<QaPair> pairs_;
  std::vector<std::string> answers_;  // each pair's answer text (answerText)
  std::vector<CiteList> cites_;       // each pair's answer cite (answerCite)
  std::string caller_text_;
  IntakeFacts facts_;
  std::unordered_set<std::string> injury_texts_;
  std::vector<Party> parties_;
  std::vector<std::string> lowered_names_;  // the parties' names in lower case
  std::vector<GrowingCite> party_cites_;    // the parties' cites while they grow
  GrowingCite narrative_cite_;
  std::vector<DateMention> dates_;
  std::unordered_set<std::string> date_keys_;  // "{kind} {date}" of every date held
};

}  // namespace

Result<IntakeAnalysis> analyseTranscript(const std::vector<TranscriptLine>& lines, std::string_view started_at,
                                         std::string_view zone) {
  auto clock = localClock(started_at, zone);
  if (!clock) return clock.error();
  return Analysis(lines, std::move(*clock)).run();
}

}  // namespace calvero
