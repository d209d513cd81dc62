/*
 * Places a call as in, out or referred, and lists its escalations, from an IntakeAnalysis and the
 * firm. qualify runs cue patterns over the caller's lower-cased answers in a fixed order: existing
 * client, then other side, then vendor. It then refers an unplaced "other" area, and only after
 * that compares the area with the firm's areas and service states. escalate appends harm, custody,
 * close deadlines, untreated injury, minors and safety in that order, so the list's order follows
 * those checks. The only shared state is the function-local compiled patterns, built on first use.
 */
#include "core/rules/qualification.h"

#include <re2/re2.h>

#include <algorithm>
#include <string>

#include "core/base/text.h"
#include "core/intake/calendar.h"
#include "core/records/labels.h"

namespace calvero {
namespace {

// Cue patterns run on ASCII-lower-cased text, so letter case never matters
// and no Unicode case folding can widen a cue. RE2's \b is ASCII, as the
// whole-word rule wants, and RE2 is linear on caller text.
const RE2& existingClientCue() {
  // A function-local static is built once on first call, and C++ makes that initialisation
  // thread-safe.
  static const RE2 pattern(R"(\bi'?m (?:an|the) (?:existing|current) client\b)"
                           R"(|\bmy (?:case|attorney) (?:here|with you)\b)"
                           R"(|\bcalling about my case\b)");
  return pattern;
}

const RE2& otherSideCue() {
  static const RE2 pattern(R"(\bopposing counsel\b)"
                           R"(|\bi represent the (?:defendant|plaintiff)\b)"
                           R"(|\bcalling on behalf of (?:the )?(?:insurance|carrier|adjuster)\b)");
  return pattern;
}

// "advertis" is a stem: advertise, advertising, advertisement.
const RE2& vendorCue() {
  // "\badvertis" has no closing \b, so it matches any word that starts with it.
  static const RE2 pattern(
      R"(\bselling\b|\bmarketing services\b|\bseo\b|\bleads for your firm\b|\badvertis)");
  return pattern;
}

// "threat" only as a whole word: "he threatened me" is not a cue.
const RE2& safetyCue() {
  static const RE2 pattern(
      R"(\b(?:threat|afraid for my life|afraid for my safety|hit me|he hurt me|she hurt me)\b)");
  return pattern;
}

bool matches(const RE2& cue, std::string_view text) {
  // Lower-cases before matching; used for the narrative, which is not lowered beforehand.
  return RE2::PartialMatch(text::asciiLower(text), cue);
}

// For a text already in ASCII lower case.
bool matchesLowered(const RE2& cue, std::string_view lowered) { return RE2::PartialMatch(lowered, cue); }

// The caller's answers: each answered pair's lines joined by single spaces,
// and the pairs joined the same way. The firm's questions are left out.
std::string callerAnswers(const IntakeAnalysis& analysis) {
  std::vector<std::string> answers;
  for (const auto& pair : analysis.qa) {
    // Questions with no answer lines are skipped, so they add no empty piece and no doubled space.
    if (pair.a.empty()) continue;
    std::vector<std::string> lines;
    lines.reserve(pair.a.size());
    for (const auto& line : pair.a) lines.push_back(line.text);
    answers.push_back(text::join(lines, " "));
  }
  return text::join(answers, " ");
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

std::string areaLabels(const std::vector<std::string>& areas) {
  std::vector<std::string> labels;
  labels.reserve(areas.size());
  for (const auto& area : areas) labels.emplace_back(practiceAreaLabel(area));
  return text::join(labels, ", ");
}

Qualification decide(std::string decision, std::string area, std::string reason,
                     std::optional<CiteList> cite) {
  return Qualification{std::move(decision), std::move(area), std::move(reason), std::move(cite)};
}

// The call's area is one of the firm's: inside its practice unless the call
// arose in a state the firm does not serve.
Qualification qualifyFirmArea(const IntakeAnalysis& analysis, const Firm& firm) {
  const std::optional<std::string>& state = analysis.facts.state;
  // An empty state string counts as no state named.
  const bool named_state = state && !state->empty();
  const std::string label(practiceAreaLabel(analysis.area));
  // For example, state "GA" with serviceStates {"FL"} refers and cites the location line, not the
  // area line.
  if (named_state && !contains(firm.serviceStates, *state)) {
    return decide("refer", analysis.area,
                  label + ", but it arose in " + *state + "; the firm practices in " +
                      text::join(firm.serviceStates, ", ") + ". Refer to counsel there.",
                  analysis.facts.locationCite);
  }
  // With no state named, the firm's home state stands in and the reason asks for the location to
  // be confirmed.
  const std::string& where = named_state ? *state : firm.state;
  const char* tail = named_state ? " and service area" : "; location to confirm";
  return decide("in", analysis.area,
                label + " in " + where + " — inside the firm's practice areas" + tail + ".",
                analysis.areaCite);
}

std::string withoutFinalStop(std::string_view s) {
  // Removes at most one final period.
  if (!s.empty() && s.back() == '.') s.remove_suffix(1);
  return std::string(s);
}

const Injury* firstSevereInjury(const IntakeFacts& facts) {
  // Returns the first severe injury in list order; the caller checks it for null.
  for (const auto& injury : facts.injuries) {
    if (injury.severity == "severe") return &injury;
  }
  return nullptr;
}

void addHarm(const IntakeAnalysis& analysis, std::vector<Escalation>& out) {
  const Injury* severe = firstSevereInjury(analysis.facts);
  // A death takes the place of the serious-injury entry, so at most one harm escalation is added.
  // It borrows the severe injury's cite if there is one.
  if (analysis.death) {
    std::optional<CiteList> cite;
    if (severe != nullptr) cite = severe->cite;
    out.push_back({"urgent", "A death was reported on the call.", cite});
  } else if (severe != nullptr) {
    out.push_back({"urgent", "Serious injury reported: " + withoutFinalStop(severe->text) + ".",
                   severe->cite});
  }
}

// A deadline from the day of the call to 30 days after it; within 14 days it
// is urgent. Past deadlines and later ones raise nothing.
void addCloseDeadlines(const std::vector<Deadline>& deadlines, std::string_view call_day,
                       std::vector<Escalation>& out) {
  for (const auto& deadline : deadlines) {
    // A deadline on the call day is 0 days away, so urgent. 14 is urgent, 15 to 30 is soon, and 31
    // or more, or a negative count, is skipped.
    const int64_t days = daysBetween(call_day, deadline.due);
    if (days < 0 || days > 30) continue;
    out.push_back({days <= 14 ? "urgent" : "soon",
                   deadline.title + " falls on " + formatDate(deadline.due) + " — " +
                       std::to_string(days) + (days == 1 ? " day" : " days") +
                       " from now (verify).",
                   deadline.sourceLine});
  }
}

}  // namespace

Qualification qualify(const IntakeAnalysis& analysis, const Firm& firm) {
  // Lowered once and shared by all three checks. Only caller lines are searched, so cue words in
  // the firm's questions never count.
  const std::string answers = text::asciiLower(callerAnswers(analysis));
  // Order matters: an existing client who mentions advertising is still routed as an existing
  // client, and the call keeps its area.
  if (matchesLowered(existingClientCue(), answers)) {
    return decide("out", analysis.area,
                  "Caller describes an existing matter with the firm — route to the matter's "
                  "attorney, not intake.",
                  analysis.areaCite);
  }
  if (matchesLowered(otherSideCue(), answers)) {
    return decide("out", analysis.area,
                  "Caller is on the other side of a matter (counsel or carrier), not a "
                  "prospective client.",
                  analysis.areaCite);
  }
  if (matchesLowered(vendorCue(), answers)) {
    // A vendor call resets the area to "other" and carries no cite.
    return decide("out", "other", "Vendor or solicitation call, not a prospective client.",
                  std::nullopt);
  }
  // Checked before the firm's areas, so "other" refers even for a firm that lists it.
  if (analysis.area == "other") {
    return decide("refer", "other",
                  "The call did not describe a matter clearly enough to place it in a practice "
                  "area — review the transcript.",
                  analysis.areaCite);
  }
  if (contains(firm.areas, analysis.area)) return qualifyFirmArea(analysis, firm);
  return decide("refer", analysis.area,
                std::string(practiceAreaLabel(analysis.area)) +
                    " is not one of the firm's practice areas (" + areaLabels(firm.areas) +
                    "). Refer out.",
                analysis.areaCite);
}

std::vector<Escalation> escalate(const IntakeAnalysis& analysis,
                                 const std::vector<Deadline>& deadlines,
                                 std::string_view call_day) {
  const IntakeFacts& facts = analysis.facts;
  std::vector<Escalation> out;
  addHarm(analysis, out);
  if (facts.custody) {
    out.push_back({"urgent", "Someone is in custody right now.", facts.custodyCite});
  }
  addCloseDeadlines(deadlines, call_day, out);
  // An untreated injury escalates only in personal-injury calls.
  if (facts.noTreatmentYet && analysis.area == "personal-injury") {
    out.push_back({"soon", "Caller has not been seen by a doctor yet.", facts.treatmentCite});
  }
  if (facts.minorsInvolved) {
    out.push_back({"soon", "A minor is involved.", facts.narrativeCite});
  }
  // The safety cue runs on the narrative, not on the joined answers used by qualify.
  if (facts.narrative && matches(safetyCue(), *facts.narrative)) {
    out.push_back({"urgent", "Caller described a safety risk.", facts.narrativeCite});
  }
  return out;
}

}  // namespace calvero
