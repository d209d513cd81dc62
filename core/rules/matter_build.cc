/*
 * Builds a new matter record from one intake call and supports matters already stored. buildMatter
 * analyses the transcript and resolves the start instant and the firm's local clock, failing early
 * if any of these fail. It then derives the id, party ids, deadlines, qualification, escalations,
 * conflicts, cited summary sentences, next action and a first timeline entry. Some steps feed
 * later ones: party ids are set before the conflict check and summary, deadlines come before
 * escalations, and conflicts and qualification come before the next action. nextMatterNumber
 * counts matter numbers per year, summaryPartsOf rebuilds cited sentences from a stored summary
 * text, and missingItems lists what the intake still lacks.
 */
#include "core/rules/matter_build.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

#include <re2/re2.h>
#include <utf8proc.h>

#include "core/base/text.h"
#include "core/intake/analyser.h"
#include "core/intake/calendar.h"
#include "core/intake/cues.h"
#include "core/records/json.h"
#include "core/records/labels.h"
#include "core/rules/conflicts.h"
#include "core/rules/deadlines.h"
#include "core/rules/qualification.h"

namespace calvero {
namespace {

// Writes the value in base 36 with lower-case digits, most significant first, and a minus for
// negatives by recursing on the absolute value; for example 100 = 2·36 + 28 gives "2s".
std::string base36(int64_t value) {
  if (value <= 0) return value == 0 ? "0" : "-" + base36(-value);
  std::string out;
  for (auto v = static_cast<uint64_t>(value); v > 0; v /= 36) {
    out.insert(out.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[v % 36]);
  }
  return out;
}

// Drops duplicates and sorts ascending, so {5, 2, 5} becomes {2, 5}.
CiteList sortedDistinct(const CiteList& cite) {
  std::set<int> seen(cite.begin(), cite.end());
  return CiteList(seen.begin(), seen.end());
}

void append(CiteList& to, const std::optional<CiteList>& from) {
  if (from) to.insert(to.end(), from->begin(), from->end());
}

// Splits on every code point the text helper counts as space and keeps each run of other bytes
// whole; leading, trailing or repeated spaces never yield an empty word.
std::vector<std::string> words(std::string_view s) {
  std::vector<std::string> out;
  std::string current;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t len = 0;
    const char32_t cp = text::decodeAt(s, pos, &len);
    if (text::isJsSpace(cp)) {
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
    } else {
      current.append(s.substr(pos, len));
    }
    pos += len;
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

// Removes one trailing full stop only, so "rest.." becomes "rest.".
std::string withoutFinalDot(std::string_view s) {
  if (!s.empty() && s.back() == '.') s.remove_suffix(1);
  return std::string(s);
}

// The caller's number when the intake has one; an empty text is none.
std::optional<std::string> callerNumberOf(const Intake& intake) {
  // A number of spaces alone also counts as none, because it is trimmed before the test.
  if (!intake.callerNumber || text::trim(*intake.callerNumber).empty()) return std::nullopt;
  return intake.callerNumber;
}

// Lower case for every letter that has one, as a browser lowers a text.
std::string unicodeLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    size_t len = 0;
    const char32_t cp = text::decodeAt(s, pos, &len);
    // Each code point is lowered on its own, so a letter whose lower case is longer than one code
    // point keeps a one-code-point result.
    text::appendUtf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
    pos += len;
  }
  return out;
}

// Returns a pointer into the given vector, which stays valid only while that vector is unchanged,
// or null when no date has kind "incident".
const DateMention* firstIncidentDate(const std::vector<DateMention>& dates) {
  for (const auto& d : dates) {
    if (d.kind == "incident") return &d;
  }
  return nullptr;
}

// The matter id of an intake: "m_{intakePart}_{start36}", made unique among
// the matters given, since two calls added by hand in the same minute with
// the same number of lines would otherwise share one.
std::string matterIdFor(const Intake& intake, int64_t start_ms, const std::vector<Matter>& matters) {
  // Keeps only ASCII letters and digits of the intake id, then at most the last 16 of them;
  // "in-7/x" gives "in7x".
  std::string part;
  for (unsigned char c : intake.id) {
    if (text::isAsciiLetter(c) || text::isAsciiDigit(c)) part.push_back(static_cast<char>(c));
  }
  if (part.size() > 16) part = part.substr(part.size() - 16);
  const std::string base = "m_" + part + "_" + base36(start_ms);
  const bool clash = std::any_of(matters.begin(), matters.end(), [&](const Matter& m) { return m.id == base; });
  if (!clash) return base;
  // On a clash, suffixes -2, -3 and so on are tried until one is free; the empty id forces the
  // first try. If base and base-2 are taken, the result is base-3.
  std::unordered_set<std::string_view> taken;
  for (const auto& m : matters) taken.insert(m.id);
  std::string id;
  for (int k = 2; id.empty() || taken.count(id); ++k) id = base + "-" + std::to_string(k);
  return id;
}

// Falls back to the lowered practice-area label when no incident type was found.
std::string incidentLower(const IntakeAnalysis& a) {
  if (a.facts.incidentType) return text::asciiLower(*a.facts.incidentType);
  return text::asciiLower(practiceAreaLabel(a.area));
}

// ", {place}" from the last piece of the location, when it is short enough:
// the location is cut at every "," and every " near ", " at " and " on ".
std::string titlePlace(const std::optional<std::string>& location) {
  if (!location) return "";
  static const RE2 kSeparator(asciiCaseless("(,| near | at | on )"));
  std::string_view rest(*location);
  std::string_view last;
  re2::StringPiece input(rest.data(), rest.size());
  re2::StringPiece separator;
  size_t piece_start = 0;
  auto keep = [&](size_t end) {
    const std::string_view piece = text::trim(rest.substr(piece_start, end - piece_start));
    // A piece of white space alone is as empty as an empty one.
    if (!piece.empty()) last = piece;
  };
  // Each match advances the input past the separator, so the separator's offset marks where a
  // piece ends and the input's offset marks where the next begins. "Main St, near the park" yields
  // the pieces "Main St", a blank one and "the park", and last is "the park".
  while (RE2::FindAndConsume(&input, kSeparator, &separator)) {
    keep(static_cast<size_t>(separator.data() - rest.data()));
    piece_start = static_cast<size_t>(input.data() - rest.data());
  }
  keep(rest.size());
  static const RE2 kLeadingThe(asciiCaseless("^the[\\t\\n\\v\\f\\r \\x{a0}\\x{1680}\\x{2000}-\\x{200a}"
                                             "\\x{2028}\\x{2029}\\x{202f}\\x{205f}\\x{3000}\\x{feff}]+"));
  std::string place(last);
  // The leading "the" and its spaces are removed, so "the park" becomes "park" and the result is
  // ", park".
  RE2::Replace(&place, kLeadingThe, "");
  if (place.empty()) return "";
  place.insert(0, ", ");
  // The length is counted in code points with the ", " included, so the place itself may have at
  // most 31.
  return text::codePointCount(place) < 34 ? place : "";
}

// For client "Ana Ruiz", incident "Dog Bite" and location "Main St, near the park", this gives
// "Ruiz — dog bite, park".
std::string titleOf(const IntakeAnalysis& a) {
  std::string surname = "caller";
  if (a.facts.clientName) {
    const auto w = words(*a.facts.clientName);
    if (!w.empty()) surname = w.back();
  }
  return surname + " — " + incidentLower(a) + titlePlace(a.facts.location);
}

std::string stripInjuryFiller(std::string_view injury) {
  // Only one filler at the very start is removed, with the commas and spaces after it; "yeah, my
  // back" becomes "my back".
  static const RE2 kFiller(asciiCaseless("^(?:yeah|yes|um|uh)[, ]+"));
  std::string out(injury);
  RE2::Replace(&out, kFiller, "");
  return out;
}

// Sentences come in a fixed order (call, incident, other side, carrier, injuries, treatment,
// custody), each with sorted distinct cites; summaryPartsOf recognises them again by these
// openings.
std::vector<SummaryPart> summarySentences(const Intake& intake, const IntakeAnalysis& a,
                                          const std::vector<Party>& parties,
                                          const LocalClock& clock, const std::string& time) {
  const IntakeFacts& f = a.facts;
  std::vector<SummaryPart> parts;
  auto add = [&](std::string sentence, CiteList cite) {
    parts.push_back(SummaryPart{std::move(sentence), sortedDistinct(cite)});
  };

  std::string first = f.clientName ? *f.clientName : "A caller";
  first += intake.source == "voice-line" ? " called the intake line" : " called the firm";
  first += " at " + time + " on " + formatLongDate(clock.date);
  if (const auto number = callerNumberOf(intake)) first += " from " + *number;
  add(first + ".", f.clientNameCite.value_or(CiteList{}));

  if (f.incidentType || f.narrative) {
    std::string head = "The matter";
    if (f.incidentType) {
      // The article follows the first byte of the incident type; "Auto accident" gives "An auto
      // accident", and an empty type gives "A".
      const char c = f.incidentType->empty() ? ' ' : text::asciiLower(f.incidentType->substr(0, 1))[0];
      const bool vowel = c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u';
      head = std::string(vowel ? "An " : "A ") + text::asciiLower(*f.incidentType);
    }
    CiteList cite = f.narrativeCite.value_or(CiteList{});
    if (const DateMention* incident = firstIncidentDate(a.dates)) {
      head += " on " + formatDate(incident->date);
      cite.insert(cite.end(), incident->cite.begin(), incident->cite.end());
    }
    if (f.location) head += " — " + *f.location;
    add(head + ".", cite);
  }

  std::vector<std::string> opposing;
  CiteList opposing_cite;
  std::vector<std::string> carriers;
  CiteList carrier_cite;
  for (const auto& p : parties) {
    if (isOtherSide(p.role)) {
      std::string role = p.role;
      // Erases the first "opposing " (nine characters), so a role "opposing driver" reads
      // "driver".
      if (const size_t at = role.find("opposing "); at != std::string::npos) role.erase(at, 9);
      opposing.push_back(p.name + " (" + role + ")");
      append(opposing_cite, p.cite);
    }
    // A party can land in both lists, since this test is separate from isOtherSide.
    if (p.role == "insurer (opposing)") {
      carriers.push_back(p.name);
      append(carrier_cite, p.cite);
    }
  }
  if (!opposing.empty()) add("On the other side: " + text::join(opposing, "; ") + ".", opposing_cite);
  if (!carriers.empty()) add("Their carrier is " + text::join(carriers, " and ") + ".", carrier_cite);

  if (!f.injuries.empty()) {
    std::vector<std::string> quoted;
    CiteList cite;
    for (const auto& injury : f.injuries) {
      // Each injury is wrapped in curly quotes and the quotes are joined by one space, with no
      // full stop added after them.
      quoted.push_back("\u201C" + stripInjuryFiller(injury.text) + "\u201D");
      cite.insert(cite.end(), injury.cite.begin(), injury.cite.end());
    }
    add("Injuries, in the caller's words: " + text::join(quoted, " "), cite);
  }
  // noTreatmentYet wins over any treatment text.
  if (f.noTreatmentYet) {
    add("No medical treatment yet.", f.treatmentCite.value_or(CiteList{}));
  } else if (f.treatment) {
    // The stop is removed first, so a treatment already ending in "." does not get two.
    add("Treatment so far: " + withoutFinalDot(*f.treatment) + ".", f.treatmentCite.value_or(CiteList{}));
  }
  if (f.custody) add("Someone is in custody.", f.custodyCite.value_or(CiteList{}));
  return parts;
}

std::string callbackWhen(const std::optional<std::string>& callback) {
  if (!callback) return "";
  // The text is lowered first, so the case-sensitive filler pattern also catches "Anytime";
  // "Anytime after 5" becomes " (after 5)".
  std::string when = unicodeLower(*callback);
  // Only the letters need to stand first: "umbrella" loses its "um" too.
  static const RE2 kFiller("^(?:um|uh|yeah|anytime)[, ]*");
  RE2::Replace(&when, kFiller, "");
  // A best time that was only a filler ("Anytime.") leaves nothing to show.
  if (when.empty()) return "";
  return " (" + when + ")";
}

// Picks one action in order of precedence: an adverse conflict, any other conflict, a referral, an
// out-of-scope decision, and otherwise scheduling. Every case carries the same due value.
NextAction nextActionOf(const IntakeAnalysis& a, const std::vector<ConflictFlag>& flags,
                        const Qualification& q, const std::vector<Escalation>& escalations,
                        std::string due) {
  const IntakeFacts& f = a.facts;
  const std::string name = f.clientName ? *f.clientName : "the caller";
  std::string first_name = "the caller";
  if (f.clientName) {
    const auto w = words(*f.clientName);
    if (!w.empty()) first_name = w.front();
  }
  const std::string at_phone = f.phone ? " at " + *f.phone : "";

  const auto adverse = std::find_if(flags.begin(), flags.end(), [](const ConflictFlag& c) { return c.adverse; });
  if (adverse != flags.end()) {
    return {"Clear the conflict check before anyone calls " + first_name + " back: " +
                adverse->matchedName + " is on " + adverse->matterNo + ".",
            due, "An adverse party match must be resolved by an attorney before substantive contact."};
  }
  if (!flags.empty()) {
    // The count and plural follow the number of flags, so two flags read "Review 2 possible
    // conflicts".
    return {"Review " + std::to_string(flags.size()) + " possible conflict" + (flags.size() > 1 ? "s" : "") +
                ", then call " + name + " back" + at_phone + ".",
            due, "Possible name matches need an attorney's look."};
  }
  if (q.decision == "refer") return {"Call " + name + " back" + at_phone + " with a referral.", due, q.reason};
  // An "out" decision uses the qualification reason both in the text and as the reason.
  if (q.decision == "out") return {"Route this call — " + q.reason, due, q.reason};
  return {"Call " + name + " back" + at_phone + " to schedule the consultation" + callbackWhen(f.callback) + ".",
          due, escalations.empty() ? "New intake within the firm's practice areas." : escalations.front().reason};
}

TimelineEntry firstTimelineEntry(const Intake& intake, const std::string& matter_id, const std::string& time) {
  const bool voice = intake.source == "voice-line";
  std::string detail = std::to_string(intake.lines.size()) + " transcript lines";
  if (intake.durationSecs) {
    // Rounded half up, and written as a browser writes the number.
    const double minutes = std::floor(*intake.durationSecs / 60 + 0.5);
    // The zero test writes any zero, a negative one included, as 0.
    detail += " · " + stringify(jsNumber(minutes == 0 ? 0.0 : minutes)) + " min";
  }
  if (const auto number = callerNumberOf(intake)) detail += " · from " + *number;
  // The entry id is the matter id plus "-t1". A voice-line source gives kind "call", and any other
  // source gives "upload".
  return TimelineEntry{matter_id + "-t1", intake.startedAt, voice ? "call" : "upload",
                       voice ? "Call to the intake line, " + time : "Call recording added (call at " + time + ")",
                       detail, intake.id};
}

}  // namespace

Result<Matter> buildMatter(const Intake& intake, const Firm& firm, const std::vector<Matter>& matters,
                           std::string_view number, std::string_view now) {
  // Each failing step returns its error before any part of the matter is built.
  auto analysis = analyseTranscript(intake.lines, intake.startedAt, firm.timezone);
  if (!analysis) return analysis.error();
  auto start_ms = parseInstant(intake.startedAt);
  if (!start_ms) return start_ms.error();
  auto clock = localClock(intake.startedAt, firm.timezone);
  if (!clock) return clock.error();
  const IntakeAnalysis& a = *analysis;

  Matter m;
  m.id = matterIdFor(intake, *start_ms, matters);
  m.parties = a.parties;
  // Party ids run -p1, -p2 and on in analysis order. They are set before checkConflicts and
  // summarySentences, which receive these parties.
  for (size_t k = 0; k < m.parties.size(); ++k) m.parties[k].id = m.id + "-p" + std::to_string(k + 1);
  m.deadlines = computeDeadlines(ruleInputFromAnalysis(a));
  m.qualification = qualify(a, firm);
  // Escalations read the deadlines, so they must be computed after them.
  m.escalations = escalate(a, m.deadlines, clock->date);
  m.conflicts = checkConflicts(m.id, m.parties, matters);
  const std::string time = formatClock12(clock->hour, clock->minute);
  m.summaryParts = summarySentences(intake, a, m.parties, *clock, time);
  // The due value is the next business day after the call's local date, weekday and hour.
  m.nextAction = nextActionOf(a, m.conflicts, m.qualification, m.escalations,
                              nextBusinessDay(clock->date, clock->dow, clock->hour));

  m.firmId = firm.id;
  m.no = std::string(number);
  m.title = titleOf(a);
  // The received time is used when present, otherwise now.
  m.createdAt = intake.receivedAt.empty() ? std::string(now) : intake.receivedAt;
  m.updatedAt = std::string(now);
  m.status = "new";
  m.area = a.area;
  std::vector<std::string> sentences;
  for (const auto& part : m.summaryParts) sentences.push_back(part.text);
  // The parts are joined with single spaces, which summaryPartsOf can split again.
  m.summary = text::join(sentences, " ");
  m.facts = a.facts;
  m.dates = a.dates;
  m.conflictCheckedAt = std::string(now);
  m.timeline = {firstTimelineEntry(intake, m.id, time)};
  m.intakes = {intake};
  m.synthetic = firm.synthetic;
  return m;
}

// Returns prefix plus one more than the largest numeric suffix found for the year, padded to at
// least four digits; with no match the suffix is "0001".
std::string nextMatterNumber(const std::vector<std::string>& numbers, int year) {
  const std::string prefix = "CV-" + std::to_string(year) + "-";
  // The largest number so far, as its digits without leading zeros; numbers
  // are compared as digit strings, so no count is too large to follow.
  std::string largest = "0";
  for (const auto& no : numbers) {
    // A number is skipped unless it starts with the year's prefix, has something after it, and
    // that rest is all ASCII digits.
    if (no.size() <= prefix.size() || no.compare(0, prefix.size(), prefix) != 0) continue;
    std::string_view digits = std::string_view(no).substr(prefix.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return text::isAsciiDigit(c); })) continue;
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    // A longer digit string is larger, and among equal lengths the string order matches the
    // numeric order.
    if (digits.size() > largest.size() || (digits.size() == largest.size() && digits > largest)) {
      largest = std::string(digits);
    }
  }
  std::string next = largest;
  size_t i = next.size();
  while (i > 0 && next[i - 1] == '9') next[--i] = '0';
  if (i == 0) {
    next.insert(0, "1");
  } else {
    ++next[i - 1];
  }
  // Pads to four digits, so "8" becomes "0008", while "10000" stays as it is.
  if (next.size() < 4) next.insert(0, 4 - next.size(), '0');
  return prefix + next;
}

std::vector<SummaryPart> summaryPartsOf(const Matter& matter) {
  // Stored parts are returned unchanged; only a summary without them is split and re-cited.
  if (!matter.summaryParts.empty()) return matter.summaryParts;
  std::vector<SummaryPart> parts;
  if (matter.summary.empty()) return parts;
  // Split after a full stop followed by white space and a capital letter.
  std::vector<std::string> pieces;
  const std::string& s = matter.summary;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '.') continue;
    size_t j = i + 1;
    while (j < s.size()) {
      size_t len = 0;
      if (!text::isJsSpace(text::decodeAt(s, j, &len))) break;
      j += len;
    }
    // A split needs at least one space and an ASCII capital after the stop, so "Called. Then"
    // splits but "3.5 in" does not.
    if (j > i + 1 && j < s.size() && s[j] >= 'A' && s[j] <= 'Z') {
      pieces.push_back(s.substr(start, i + 1 - start));
      start = j;
      // The loop resumes at the capital, so the spaces are not scanned twice.
      i = j - 1;
    }
  }
  pieces.push_back(s.substr(start));

  const IntakeFacts& f = matter.facts;
  for (const auto& piece : pieces) {
    CiteList cite;
    auto starts = [&](std::string_view head) { return piece.rfind(head, 0) == 0; };
    // Each piece is matched to its cite source by its text, and the first matching test wins; a
    // piece naming both treatment and custody gets the treatment cites.
    if (piece.find("called the intake line") != std::string::npos ||
        piece.find("recording") != std::string::npos) {
      append(cite, f.clientNameCite);
    } else if (starts("On the other side")) {
      for (const auto& p : matter.parties) if (isOtherSide(p.role)) append(cite, p.cite);
    } else if (starts("Their carrier")) {
      for (const auto& p : matter.parties) if (p.role == "insurer (opposing)") append(cite, p.cite);
    } else if (starts("Injuries")) {
      for (const auto& injury : f.injuries) cite.insert(cite.end(), injury.cite.begin(), injury.cite.end());
    } else if (text::asciiLower(piece).find("treatment") != std::string::npos) {
      append(cite, f.treatmentCite);
    } else if (piece.find("custody") != std::string::npos) {
      append(cite, f.custodyCite);
    } else {
      // Any other piece is taken as the incident sentence and gets the narrative cites plus those
      // of the first incident date.
      append(cite, f.narrativeCite);
      if (const DateMention* incident = firstIncidentDate(matter.dates)) {
        cite.insert(cite.end(), incident->cite.begin(), incident->cite.end());
      }
    }
    parts.push_back(SummaryPart{piece, sortedDistinct(cite)});
  }
  return parts;
}

std::vector<std::string> missingItems(const Matter& matter) {
  std::vector<std::string> items;
  const IntakeFacts& f = matter.facts;
  if (!f.clientName) items.emplace_back("Client name");
  // Contact is missing only when both phone and email are absent.
  if (!f.phone && !f.email) items.emplace_back("A phone number or email");
  if (!f.narrative) items.emplace_back("What happened");
  // A flag counts as open while it has no resolution.
  const auto open = std::count_if(matter.conflicts.begin(), matter.conflicts.end(),
                                  [](const ConflictFlag& c) { return !c.resolution; });
  if (open > 0) {
    items.push_back(std::to_string(open) + " conflict flag" + (open > 1 ? "s" : "") + " to clear or confirm");
  }
  return items;
}

}  // namespace calvero
