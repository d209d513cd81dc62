#include "core/intake/analyser.h"

#include <algorithm>
#include <optional>
#include <string>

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
#define JS_SPACE "[\\t\\n\\v\\f\\r \\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}\\x{205f}\\x{3000}\\x{feff}]"

std::string lower(std::string_view s) { return text::asciiLower(s); }

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

std::string firstSentence(std::string_view answer) {
  const auto sentences = splitSentences(answer);
  return sentences.empty() ? std::string() : sentences.front();
}

// Appends the numbers of `from` that `to` does not hold yet.
void mergeCite(CiteList& to, const CiteList& from) {
  for (int n : from) {
    if (std::find(to.begin(), to.end(), n) == to.end()) to.push_back(n);
  }
}

std::string withoutFinal(std::string s, std::string_view chars) {
  if (!s.empty() && chars.find(s.back()) != std::string_view::npos) s.pop_back();
  return s;
}

// The text before code point `index`.
std::string_view before(std::string_view s, size_t index) {
  return s.substr(0, text::byteOffsetOfIndex(s, index));
}

// The last `count` code points of `s`.
std::string_view lastChars(std::string_view s, size_t count) {
  const size_t n = text::codePointCount(s);
  return n <= count ? s : s.substr(text::byteOffsetOfIndex(s, n - count));
}

std::string_view firstChars(std::string_view s, size_t count) {
  return s.substr(0, text::byteOffsetOfIndex(s, count));
}

bool beginsWithWord(std::string_view s, const RE2& re) { return RE2::PartialMatch(s, re); }

class Analysis {
 public:
  Analysis(const std::vector<TranscriptLine>& lines, LocalClock clock)
      : clock_(std::move(clock)), pairs_(pairQuestions(lines)) {
    std::vector<std::string> caller;
    for (const auto& line : lines) {
      if (line.speaker == "caller") caller.push_back(line.text);
    }
    caller_text_ = text::join(caller, " ");
  }

  IntakeAnalysis run() {
    for (const auto& pair : pairs_) {
      const std::string answer = answerText(pair);
      if (answer.empty()) continue;
      const CiteList cite = answerCite(pair);
      readAnswer(pair.key, answer, cite);
      collectDates(pair.key, answer, cite);
    }
    return finish();
  }

 private:
  // Every party found goes through here: a name already on the list (or one
  // of the same kind containing it, or contained in it) takes the new cite
  // and fills its phone and note; its name, role and kind stay.
  void addParty(Party party) {
    const std::string name = lower(party.name);
    for (auto& existing : parties_) {
      const std::string other = lower(existing.name);
      const bool same = other == name ||
                        (existing.kind == party.kind && (contains(other, name) || contains(name, other)));
      if (!same) continue;
      if (!existing.cite) existing.cite = CiteList{};
      if (party.cite) mergeCite(*existing.cite, *party.cite);
      if (!existing.phone && party.phone) existing.phone = party.phone;
      if (!existing.note && party.note) existing.note = party.note;
      return;
    }
    parties_.push_back(std::move(party));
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
      facts_.narrative = facts_.narrative ? *facts_.narrative + " " + answer : answer;
      if (!facts_.narrativeCite) facts_.narrativeCite = CiteList{};
      facts_.narrativeCite->insert(facts_.narrativeCite->end(), cite.begin(), cite.end());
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
      facts_.callback = withoutFinal(answer, ".");
      facts_.callbackCite = cite;
    }
  }

  void readName(const std::string& answer, const CiteList& cite) {
    if (facts_.clientName) return;
    // Letters of the name spelled out one by one are not part of it.
    static const CueList kSpelling{"that's", "thats", "its spelled", "it's spelled", "spelled"};
    std::string rest = answer;
    if (const auto cut = kSpelling.findIn(rest)) rest.resize(cut->begin);

    static const RE2 kIntroduction(
        "\\b(?:[Mm]y name is|[Nn]ame's|[Nn]ames|[Tt]his is|[Ii]t's|[Ii]ts|[Ii]'m|[Ii]m|[Ii] am)" JS_SPACE
        "+([A-Z][A-Za-z0-9_'\\x{2019}-]+(?:" JS_SPACE "+[A-Z][A-Za-z0-9_'\\x{2019}-]+){0,2})");
    std::string name;
    std::string words_found;
    if (RE2::PartialMatch(rest, kIntroduction, &words_found)) {
      name = words_found;
    } else if (const auto hits = findPersonNames(rest); !hits.empty()) {
      name = hits.front().name;
    } else {
      std::string cleaned;
      for (char c : rest) {
        if (c != '.' && c != ',' && c != '!') cleaned.push_back(c);
      }
      std::vector<std::string> kept;
      for (const auto& word : text::split(text::collapseSpaces(cleaned), ' ')) {
        if (kept.size() == 3) break;
        if (!word.empty() && word[0] >= 'A' && word[0] <= 'Z' && !isNameStopWord(word)) {
          kept.emplace_back(word);
        }
      }
      name = text::join(kept, " ");
    }
    if (name.empty()) return;
    facts_.clientName = withoutFinal(name, ".,");
    facts_.clientNameCite = cite;
  }

  void readWhere(const std::string& answer, const CiteList& cite) {
    static const RE2 kLead("(?i)^(?:it was|it happened|this was|we were|i was)\\b" JS_SPACE "*");
    std::string location = answer;
    RE2::Replace(&location, kLead, "");
    facts_.location = withoutFinal(location, ".");
    facts_.locationCite = cite;
  }

  void readInjuries(const std::string& answer, const CiteList& cite) {
    static const RE2 kNegated("(?i)^" JS_SPACE "*(?:no|not)\\b");
    static const RE2 kFiller("(?i)^(?:yeah|yes|um|uh)[, ]+");
    for (const auto& sentence : splitSentences(answer)) {
      if (beginsWithWord(sentence, kNegated)) continue;
      std::string injury_text = std::string(text::trimStart(sentence));
      RE2::Replace(&injury_text, kFiller, "");
      // A sentence without a graded cue is still the caller's injury; it is
      // kept as "minor" rather than dropped.
      const auto severity = severityOf(sentence);
      facts_.injuries.push_back(Injury{std::string(text::trim(injury_text)),
                                       std::string(severity.value_or("minor")), cite});
    }
  }

  void readTreatment(const std::string& answer, const CiteList& cite) {
    const std::string first = firstSentence(answer);
    if (mentions(Vocabulary::kNegation, first)) {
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
      const std::string trimmed(text::trim(sentence));
      const bool known = std::any_of(facts_.injuries.begin(), facts_.injuries.end(),
                                     [&](const Injury& i) { return i.text == trimmed; });
      if (!known) facts_.injuries.push_back(Injury{trimmed, "severe", cite});
    }
  }

  void readOtherSide(const std::string& answer, const CiteList& cite) {
    for (const auto& hit : findCompanies(answer)) {
      addParty(party(hit.name, "opposing business", "company", cite));
    }
    for (const auto& hit : findPersonNames(answer)) {
      const std::string window = lower(lastChars(before(answer, hit.index), 60));
      auto any = [&](std::initializer_list<std::string_view> words) {
        return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return contains(window, w); });
      };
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
    for (const auto& number : findPhones(answer)) {
      const auto holder = std::find_if(parties_.rbegin(), parties_.rend(), [](const Party& p) {
        return isOtherSide(p.role) || p.role == "spouse";
      });
      if (holder != parties_.rend() && !holder->phone) holder->phone = number;
    }
  }

  void readInsurers(const std::string& answer, const CiteList& cite) {
    static const CueList kMine{"my", "i have", "i've got", "ive got", "we have", "our", "mine"};
    static const CueList kTheirs{"their", "his", "her", "the company's", "the companys",
                                 "the truck's", "the trucks", "they", "the other"};
    static const RE2 kClaim("(?i)claim(?: number)?" JS_SPACE "*(?:is|was|:)?" JS_SPACE "*([A-Za-z0-9-]{5,})");
    for (const auto& sentence : splitSentences(answer)) {
      const auto hits = findInsurers(sentence);
      if (hits.empty()) continue;
      for (const auto& hit : hits) {
        const std::string head = lower(before(sentence, hit.index));
        const bool clients = kMine.occursIn(head) && !kTheirs.occursIn(lastChars(head, 40));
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
    static const RE2 kReport("\\b(?i:report|case)(?i: number)?" JS_SPACE "*(?i:is|was|:)?" JS_SPACE
                             "*([A-Za-z0-9-]{5,})");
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
    if (mentions(Vocabulary::kNegation, firstChars(firstSentence(answer), 12))) return;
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
    static const RE2 kNo("(?i)^" JS_SPACE "*no\\b");
    const std::string first = firstSentence(answer);
    if (kYes.occursIn(firstChars(first, 40)) && !beginsWithWord(first, kNo)) {
      facts_.custody = true;
      facts_.custodyCite = cite;
    }
  }

  void readCounsel(const std::string& answer, const CiteList& cite) {
    static const RE2 kDeclined("(?i)^" JS_SPACE "*(?:no|nope|not)\\b");
    if (beginsWithWord(answer, kDeclined)) return;
    facts_.priorCounsel = answer;
    facts_.priorCounselCite = cite;
    for (const auto& hit : findPersonNames(answer)) {
      addParty(party(hit.name, "prior counsel", "person", cite));
    }
  }

  // What a spoken date is, from the words around it and the question it
  // answered.
  static std::string dateKind(const std::string& topic, std::string_view window) {
    static const CueList kService{"served", "papers"};
    static const CueList kCourt{"court", "hearing", "arraignment", "judge"};
    static const CueList kDecision{"decision", "ordered", "denied", "judge ruled"};
    static const CueList kEntry{"entered", "came to the us", "came to the united states", "arrived"};
    static const CueList kNotice{"letter", "notice"};
    static const CueList kArrest{"arrest\u2026"};
    static const CueList kTreatment{"doctor", "hospital", "er", "urgent care", "clinic", "chiro"};
    if (kService.occursIn(window)) return "service";
    if (kCourt.occursIn(window)) return "court";
    if (kDecision.occursIn(window)) return "decision";
    if (kEntry.occursIn(window)) return "entry";
    if (kNotice.occursIn(window)) return "notice";
    if (kArrest.occursIn(window) || topic == "custody") return "arrest";
    if (topic == "treatment" || kTreatment.occursIn(window)) return "treatment";
    if (topic == "when" || topic == "narrative") return "incident";
    return "other";
  }

  void collectDates(const std::string& topic, const std::string& answer, const CiteList& cite) {
    const size_t length = text::codePointCount(answer);
    for (const auto& phrase : extractDatePhrases(answer, clock_.date, clock_.dow)) {
      const size_t index = static_cast<size_t>(phrase.index);
      const size_t start = index > 50 ? index - 50 : 0;
      const size_t end = std::min(length, index + text::codePointCount(phrase.spoken) + 30);
      const std::string window = lower(text::substrChars(answer, start, end - start));
      const std::string kind = dateKind(topic, window);
      const bool known = std::any_of(dates_.begin(), dates_.end(), [&](const DateMention& d) {
        return d.date == phrase.date && d.kind == kind;
      });
      if (known) continue;
      dates_.push_back(DateMention{kind, phrase.date, std::string(dateKindLabel(kind)), phrase.spoken, cite});
    }
  }

  void fillFallbacks() {
    if (!facts_.phone) {
      for (const auto& pair : pairs_) {
        if (pair.key == "otherParty" || pair.key == "witnesses") continue;
        const auto phones = findPhones(answerText(pair));
        if (phones.empty()) continue;
        facts_.phone = phones.front();
        facts_.phoneCite = answerCite(pair);
        break;
      }
    }
    if (!facts_.email) {
      for (const auto& pair : pairs_) {
        const auto emails = findEmails(answerText(pair));
        if (emails.empty()) continue;
        facts_.email = emails.front();
        facts_.emailCite = answerCite(pair);
        break;
      }
    }
    const auto email_pair = std::find_if(pairs_.begin(), pairs_.end(), [](const QaPair& p) { return p.key == "email"; });
    if (email_pair != pairs_.end()) {
      static const CueList kUnsure{"email needs confirmation", "not sure how to spell", "don't have email",
                                   "dont have email", "don't have an email", "dont have an email"};
      if (kUnsure.occursIn(answerText(*email_pair))) facts_.emailUnconfirmed = true;
    }
  }

  void addAccountCompanies() {
    for (const auto& pair : pairs_) {
      if (pair.key != "narrative" && pair.key != "when" && pair.key != "where") continue;
      const std::string answer = answerText(pair);
      const CiteList cite = answerCite(pair);
      for (const auto& hit : findCompanies(answer)) addParty(party(hit.name, "opposing business", "company", cite));
      for (const auto& hit : findInsurers(answer)) addParty(party(hit.name, "insurer (opposing)", "company", cite));
    }
  }

  void custodyFromWholeCall() {
    if (facts_.custody || !mentions(Vocabulary::kCustody, caller_text_)) return;
    facts_.custody = true;
    CiteList cite;
    for (const auto& pair : pairs_) {
      if (mentions(Vocabulary::kCustodyCite, answerText(pair))) mergeCite(cite, answerCite(pair));
    }
    facts_.custodyCite = cite;
  }

  std::string incidentText() const {
    std::vector<std::string> pieces{facts_.narrative.value_or("")};
    for (const auto& pair : pairs_) {
      if (pair.key == "when" || pair.key == "otherParty") pieces.push_back(answerText(pair));
    }
    return text::join(pieces, " ");
  }

  IntakeAnalysis finish() {
    fillFallbacks();
    addAccountCompanies();
    custodyFromWholeCall();
    if (mentions(Vocabulary::kMinor, caller_text_) && mentions(Vocabulary::kAgePhrase, caller_text_)) {
      facts_.minorsInvolved = true;
    }
    const std::string incident = incidentText();
    if (const auto type = incidentTypeOf(incident)) {
      facts_.incidentType = std::string(*type);
      facts_.incidentTypeCite = facts_.narrativeCite;
    }
    IntakeAnalysis result;
    result.area = "other";
    if (facts_.narrative) {
      const AreaScore score = classifyPracticeArea(*facts_.narrative);
      if (score.score > 0) result.area = std::string(score.area);
    }
    if (!facts_.narrative || result.area == "other") {
      result.area = std::string(classifyPracticeArea(caller_text_).area);
    }
    if (const auto state = stateOf(facts_.location.value_or("") + " " + facts_.narrative.value_or(""))) {
      facts_.state = std::string(*state);
    }
    if (facts_.clientName) {
      Party client = party(*facts_.clientName, "client", "person", facts_.clientNameCite.value_or(CiteList{}));
      client.phone = facts_.phone;
      client.email = facts_.email;
      parties_.insert(parties_.begin(), std::move(client));
    }
    const bool injury_death = std::any_of(facts_.injuries.begin(), facts_.injuries.end(), [](const Injury& i) {
      return mentions(Vocabulary::kDeathInInjury, i.text);
    });
    result.death = injury_death || mentions(Vocabulary::kDeathInCallerWords, caller_text_);
    result.governmentDefendant =
        mentions(Vocabulary::kGovernmentBody, incident) ||
        std::any_of(parties_.begin(), parties_.end(),
                    [](const Party& p) { return mentions(Vocabulary::kGovernmentBody, p.name); });
    result.federalDefendant = mentions(Vocabulary::kFederalBody, incident);
    result.motorVehicle = mentions(Vocabulary::kMotorVehicle, incident);
    result.areaCite = facts_.narrativeCite.value_or(CiteList{});
    result.facts = std::move(facts_);
    result.parties = std::move(parties_);
    result.dates = std::move(dates_);
    result.qa = std::move(pairs_);
    return result;
  }

  LocalClock clock_;
  std::vector<QaPair> pairs_;
  std::string caller_text_;
  IntakeFacts facts_;
  std::vector<Party> parties_;
  std::vector<DateMention> dates_;
};

}  // namespace

Result<IntakeAnalysis> analyseTranscript(const std::vector<TranscriptLine>& lines,
                                         std::string_view started_at, std::string_view zone) {
  auto clock = localClock(started_at, zone);
  if (!clock) return clock.error();
  return Analysis(lines, std::move(*clock)).run();
}

}  // namespace calvero
