/*
 * Converts records (firms, intakes, analyses, matters and their parts) to and from Json values,
 * and writes Json as text the way JavaScript's JSON.stringify would. Reading goes through
 * readRecord: one ObjectReader per object pulls fields by key into the struct, nested readers
 * receive the field's path, and the first error is kept in a shared ErrorSlot, which turns every
 * later read into a no-op. Writers build objects field by field, leaving out absent optionals and
 * false flags. parseJson and the intake reader bound nesting before building or copying, while
 * memberJsonText and indentJson work on compact JSON text without parsing it.
 */
#include "core/records/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <utility>

#include "core/base/text.h"

namespace calvero {
namespace {

// Doubles hold every whole number up to 2^53 exactly, as JavaScript numbers do.
constexpr double kMaxSafeWhole = 9007199254740992.0;

// Intakes arrive from the intake line with fields of their own; nesting deeper
// than this is refused before it is copied, so a hostile reply cannot exhaust
// the stack.
constexpr size_t kMaxExtraDepth = 200;

// The deepest nesting of the text, counted over its brackets outside strings
// without building anything; stops as soon as `limit` is passed. Text that is
// not JSON may count wrongly, but the parser refuses it anyway.
bool textNestsDeeperThan(std::string_view text, size_t limit) {
  // Depth rises at each opening bracket outside a string; for example, "[[1],[2]]" reaches 2.
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // A backslash skips the next character, so an escaped quote does not end the string.
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace

// The text scan runs first, so a deeply nested input is refused before any Json value is built
// from it.
Result<Json> parseJson(std::string_view text, size_t max_depth) {
  if (textNestsDeeperThan(text, max_depth)) {
    return makeError(ErrorCode::kInvalidArgument,
                     "is nested more than " + std::to_string(max_depth) + " levels deep");
  }
  // With exceptions off, bad input yields a discarded value instead of a throw.
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return makeError(ErrorCode::kInvalidArgument, "is not valid JSON");
  return value;
}

namespace {

// ---------------------------------------------------------------------------
// Writing

void putText(Json& out, const char* key, const std::string& value) { out[key] = value; }

// An absent optional writes no key at all, not a null.
void putOptText(Json& out, const char* key, const std::optional<std::string>& value) {
  if (value) out[key] = *value;
}

// Flags are true or absent: false is never written.
void putFlag(Json& out, const char* key, bool value) {
  if (value) out[key] = true;
}

// An object that will hold up to `keys` members. The members of an object
// are kept in a vector whose entries are copied, not moved, when it grows
// (their keys are const): a member added after a long call's lines or
// cites would copy them whole. Records that hold such members make room
// for all of theirs first.
Json objectWithRoom(size_t keys) {
  Json out = Json::object();
  out.get_ref<Json::object_t&>().reserve(keys);
  return out;
}

// An empty list still writes [] rather than leaving the key out.
Json citesJson(const CiteList& cites) {
  Json out = Json::array();
  for (int n : cites) out.push_back(n);
  return out;
}

// An absent list writes no key, while a present but empty one writes [].
void putOptCites(Json& out, const char* key, const std::optional<CiteList>& cites) {
  if (cites) out[key] = citesJson(*cites);
}

// ---------------------------------------------------------------------------
// Reading
//
// Each reader walks one object and keeps the first error it meets, named by
// the path of the offending field ("matter.parties[2].name: expected a text").

using ErrorSlot = std::optional<Error>;

// Only the first call stores an error. Later ones are dropped, so the message names the first
// fault in reading order.
void fail(ErrorSlot* error, const std::string& path, const std::string& what) {
  if (!*error) *error = makeError(ErrorCode::kInvalidArgument, path + ": " + what);
}

template <typename Int>
bool readWhole(const Json& j, Int* out) {
  // Json integers are range-checked against Int before the cast. For an int, 3000000000 arrives
  // unsigned, exceeds the maximum and is refused; -5 arrives signed and is kept.
  if (j.is_number_integer() || j.is_number_unsigned()) {
    if (j.is_number_unsigned()) {
      const auto v = j.get<uint64_t>();
      if (v > static_cast<uint64_t>(std::numeric_limits<Int>::max())) return false;
      *out = static_cast<Int>(v);
      return true;
    }
    const auto v = j.get<int64_t>();
    if (v < std::numeric_limits<Int>::min() || v > std::numeric_limits<Int>::max()) return false;
    *out = static_cast<Int>(v);
    return true;
  }
  // JavaScript does not tell 3 from 3.0; a whole double is a whole number.
  if (j.is_number_float()) {
    // 3.0 reads as 3. 3.5 fails the trunc test, and doubles beyond Int's range are refused before
    // the cast.
    const double v = j.get<double>();
    if (std::trunc(v) != v || v < static_cast<double>(std::numeric_limits<Int>::min()) ||
        v > static_cast<double>(std::numeric_limits<Int>::max())) {
      return false;
    }
    *out = static_cast<Int>(v);
    return true;
  }
  return false;
}

// Depth of nested arrays and objects, counted without recursion; stops early
// once `limit` is passed.
bool nestsDeeperThan(const Json& root, size_t limit) {
  // An explicit stack of (node, depth) pairs. Each array or object adds one level and scalars add
  // none: 5 counts as 0, [] as 1 and [[1]] as 2.
  std::vector<std::pair<const Json*, size_t>> stack = {{&root, 0}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (!node->is_structured()) continue;
    if (depth + 1 > limit) return true;
    for (const auto& child : *node) stack.emplace_back(&child, depth + 1);
  }
  return false;
}

// Reads the members of one Json object into a struct. Every accessor goes through find(), which
// returns nothing once the shared ErrorSlot holds an error, so after the first fault the remaining
// calls leave their outputs untouched. A value that is not an object fails at construction and so
// stops every field read.
class ObjectReader {
 public:
  ObjectReader(const Json& j, std::string path, ErrorSlot* error)
      : j_(j), path_(std::move(path)), error_(error) {
    if (!j_.is_object()) fail(error_, path_, "expected an object");
  }

  bool failed() const { return error_->has_value(); }
  const std::string& path() const { return path_; }
  // Builds a child's path: with path_ "intake", key "lines" gives "intake.lines".
  std::string at(const char* key) const { return path_ + "." + key; }

  void text(const char* key, std::string* out) {
    if (const Json* v = required(key)) readText(*v, key, out);
  }
  // A field the intake line may leave out: absent reads as empty.
  void textOrEmpty(const char* key, std::string* out) {
    if (const Json* v = optional(key)) readText(*v, key, out);
  }
  void optText(const char* key, std::optional<std::string>* out) {
    if (const Json* v = optional(key)) readText(*v, key, &out->emplace());
  }
  void number(const char* key, double* out) {
    if (const Json* v = required(key)) readNumber(*v, key, out);
  }
  void optNumber(const char* key, std::optional<double>* out) {
    if (const Json* v = optional(key)) readNumber(*v, key, &out->emplace());
  }
  template <typename Int>
  void whole(const char* key, Int* out) {
    // A value of the wrong type or out of range fails here, while a missing key has already failed
    // in required().
    if (const Json* v = required(key); v && !readWhole(*v, out)) {
      fail(error_, at(key), "expected a whole number");
    }
  }
  void flag(const char* key, bool* out) {
    if (const Json* v = required(key)) readFlag(*v, key, out);
  }
  // True or absent; a flag stored as false reads as false.
  void optFlag(const char* key, bool* out) {
    *out = false;
    if (const Json* v = optional(key)) readFlag(*v, key, out);
  }
  void cites(const char* key, CiteList* out) {
    if (const Json* v = required(key)) readCites(*v, key, out);
  }
  void optCites(const char* key, std::optional<CiteList>* out) {
    if (const Json* v = optional(key)) readCites(*v, key, &out->emplace());
  }

  template <typename T, typename ReadFn>
  void object(const char* key, T* out, ReadFn read) {
    // The nested reader gets the full path, so its errors read like
    // "matter.facts.injuries[0].text: missing".
    if (const Json* v = required(key)) read(*v, at(key), out, error_);
  }
  template <typename T, typename ReadFn>
  void optObject(const char* key, std::optional<T>* out, ReadFn read) {
    if (const Json* v = optional(key)) read(*v, at(key), &out->emplace(), error_);
  }
  template <typename T, typename ReadFn>
  void list(const char* key, std::vector<T>* out, ReadFn read) {
    if (const Json* v = required(key)) readList(*v, key, out, read);
  }
  // A list that older records may lack: absent reads as empty.
  template <typename T, typename ReadFn>
  void listOrEmpty(const char* key, std::vector<T>* out, ReadFn read) {
    if (const Json* v = optional(key)) readList(*v, key, out, read);
  }

 private:
  // Returns null once any error is recorded, which is what silences every later field.
  const Json* find(const char* key) const {
    if (failed()) return nullptr;
    const auto it = j_.find(key);
    return it == j_.end() ? nullptr : &*it;
  }
  const Json* required(const char* key) {
    const Json* v = find(key);
    if (!v && !failed()) fail(error_, at(key), "missing");
    return v;
  }
  // Absent and null both mean "no value" for an optional field.
  const Json* optional(const char* key) const {
    const Json* v = find(key);
    return v && !v->is_null() ? v : nullptr;
  }

  void readText(const Json& v, const char* key, std::string* out) {
    if (!v.is_string()) return fail(error_, at(key), "expected a text");
    *out = v.get<std::string>();
  }
  void readNumber(const Json& v, const char* key, double* out) {
    if (!v.is_number()) return fail(error_, at(key), "expected a number");
    *out = v.get<double>();
  }
  void readFlag(const Json& v, const char* key, bool* out) {
    if (!v.is_boolean()) return fail(error_, at(key), "expected true or false");
    *out = v.get<bool>();
  }
  // Clears first, so a reused output keeps no old entries. Reading stops at the first element that
  // is not whole, naming its index, as in "matter.dates[0].cite[2]".
  void readCites(const Json& v, const char* key, CiteList* out) {
    if (!v.is_array()) return fail(error_, at(key), "expected a list");
    out->clear();
    for (size_t i = 0; i < v.size(); ++i) {
      int n = 0;
      if (!readWhole(v[i], &n)) {
        return fail(error_, at(key) + "[" + std::to_string(i) + "]", "expected a whole number");
      }
      out->push_back(n);
    }
  }
  template <typename T, typename ReadFn>
  void readList(const Json& v, const char* key, std::vector<T>* out, ReadFn read) {
    if (!v.is_array()) return fail(error_, at(key), "expected a list");
    out->clear();
    out->reserve(v.size());
    for (size_t i = 0; i < v.size() && !failed(); ++i) {
      read(v[i], at(key) + "[" + std::to_string(i) + "]", &out->emplace_back(), error_);
    }
  }

  // A reference: the Json must outlive the reader, which holds because each reader lives only
  // inside its read function.
  const Json& j_;
  std::string path_;
  ErrorSlot* error_;
};

// Only firmKey is required; an absent or null secret reads as an empty string.
void readIntakeLine(const Json& j, const std::string& path, IntakeLineSettings* out,
                    ErrorSlot* error) {
  ObjectReader r(j, path, error);
  r.text("firmKey", &out->firmKey);
  // Normally kept in the credential store, but read when a caller supplies it.
  r.textOrEmpty("secret", &out->secret);
}

void readFirm(const Json& j, const std::string& path, Firm* out, ErrorSlot* error) {
  ObjectReader r(j, path, error);
  r.text("id", &out->id);
  r.text("name", &out->name);
  r.text("state", &out->state);
  // The areas elements must be texts; a wrong one fails with its index, as in "firm.areas[1]:
  // expected a text".
  r.list("areas", &out->areas, [](const Json& v, const std::string& p, std::string* s, ErrorSlot* e) {
    if (!v.is_string()) return fail(e, p, "expected a text");
    *s = v.get<std::string>();
  });
  r.list("serviceStates", &out->serviceStates,
         [](const Json& v, const std::string& p, std::string* s, ErrorSlot* e) {
           if (!v.is_string()) return fail(e, p, "expected a text");
           *s = v.get<std::string>();
         });
  r.text("timezone", &out->timezone);
  // intakeLine may be absent or null; when present it must be an object with a firmKey.
  r.optObject("intakeLine", &out->intakeLine, readIntakeLine);
  r.optFlag("synthetic", &out->synthetic);
}

// t is optional and may be fractional, while n must be a whole number that fits the field's type.
void readLine(const Json& j, const std::string& path, TranscriptLine* out, ErrorSlot* error) {
  ObjectReader r(j, path, error);
  r.text("speaker", &out->speaker);
  r.text("text", &out->text);
  r.optNumber("t", &out->t);
  r.whole("n", &out->n);
}

void readRecordingFile(const Json& j, const std::string& path, RecordingFile* out,
                       ErrorSlot* error) {
  ObjectReader r(j, path, error);
  r.text("name", &out->name);
  r.text("type", &out->type);
  r.whole("size", &out->size);
  r.text("blobKey", &out->blobKey);
}

// The ten keys readIntake reads itself; every other key of an intake object is kept in extra.
// toJson(Intake) writes these first and lets extra add only keys not already written.
constexpr const char* kIntakeFields[] = {"id",           "firmId",      "source",
                                         "startedAt",    "receivedAt",  "callerNumber",
                                         "durationSecs", "lines",       "recordingFile",
                                         "recordingUrl"};

bool isIntakeField(const std::string& key) {
  for (const char* known : kIntakeFields) {
    if (key == known) return true;
  }
  return false;
}

// id, source, startedAt and lines are required; the rest may be absent.
void readIntake(const Json& j, const std::string& path, Intake* out, ErrorSlot* error) {
  ObjectReader r(j, path, error);
  r.text("id", &out->id);
  // The intake line does not send the firm's id (the pull stamps it), and a
  // call may reach us without a receipt time (the build then uses its own).
  r.textOrEmpty("firmId", &out->firmId);
  r.text("source", &out->source);
  r.text("startedAt", &out->startedAt);
  r.textOrEmpty("receivedAt", &out->receivedAt);
  r.optText("callerNumber", &out->callerNumber);
  r.optNumber("durationSecs", &out->durationSecs);
  r.list("lines", &out->lines, readLine);
  r.optObject("recordingFile", &out->recordingFile, readRecordingFile);
  r.optText("recordingUrl", &out->recordingUrl);
  // extra is built only once every known field has read cleanly, since a failed record is thrown
  // away anyway.
  if (r.failed()) return;
  out->extra = Json::object();
  for (const auto& [key, value] : j.items()) {
    if (isIntakeField(key)) continue;
    // Each unknown member is checked for depth before it is copied. The first one that is too deep
    // fails with its key in the path, as in "intake.foo: nested too deeply".
    if (nestsDeeperThan(value, kMaxExtraDepth)) {
      return fail(error, path + "." + key, "nested too deeply");
    }
    out->extra[key] = value;
  }
}

void readInjury(const Json& j, const std::string& path, Injury* out, ErrorSlot* error) {
  ObjectReader r(j, path, error);
  r.text("text", &out->text);
  r.text("severity", &out->severity);
  r.cites("cite", &out->cite);
}

// Every field is optional except injuries, which must be present as a list, possibly empty.
void readFacts(const Json& j, const std::string& path, IntakeFacts* out, ErrorSlot* error) {
  ObjectReader r(j, path, error);
  r.optText("clientName", &out->clientName);
  r.optCites("clientNameCite", &out->clientNameCite);
  r.optText("phone", &out->phone);
  r.optCites("phoneCite", &out->phoneCite);
  r.optText("email", &out->email);
  r.optCites("emailCite", &out->emailCite);
  r.optFlag("emailUnconfirmed", &out->emailUnconfirmed);
  r.optText("narrative", &out->narrative);
  r.optCites("narrativeCite", &out->narrativeCite);
  r.optText("location", &out->location);
  r.optCites("locationCite", &out->locationCite);
  r.list("injuries", &out->injuries, readInjury);
  r.optText("treatment", &out->treatment);
  r.optCites("treatmentCite", &out->treatmentCite);
  r.optFlag("noTreatmentYet", &out->noTreatmentYet);
  r.optText("policeReport", &out->policeReport);
  r.optCites("policeReportCite", &out->policeReportCite);
  r.optFlag("custody", &out->custody);
  r.optCites("custodyCite", &out->custodyCite);
  r.optText("priorCounsel", &out->priorCounsel);
  r.optCites("priorCounselCite", &out->priorCounselCite);
  r.optText("callback", &out->callback);
  r.optCites("callbackCite", &out->callbackCite);
  r.optFlag("minorsInvolved", &out->minorsInvolved);
  r.optText("incidentType", &out->incidentType);
  r.optCites("incidentTypeCite", &out->incidentTypeCite);
  r.optText("state", &out->state);
}

void readParty(const Json& j, const std::string& path, Party* out, ErrorSlot* error) {
  ObjectReader r(j, path, error);
  r.optText("id", &out->id);
  r.text("name", &out->name);
  r.text("role", &out->role);
  r.text("kind", &out->kind);
  r.optText("phone", &out->phone);
  r.optText("email", &out->email);
  r.optText("note", &out->note);
  r.optCites("cite", &out->cite);
}

void readDate(const Json& j, const std::string& path, DateMention* out, ErrorSlot* error) {
  ObjectReader r(j, path, error);
  r.text("kind", &out->kind);
  r.text("date", &out->date);
  r.text("label", &out->label);
  r.text("spoken", &out->spoken);
  r.cites("cite", &out->cite);
}

// q is one transcript line and a is a list of them; both go through readLine, so each needs
// speaker, text and n.
void readQa(const Json& j, const std::string& path, QaPair* out, ErrorSlot* error) {
  ObjectReader r(j, path, error);
  r.text("key", &out->key);
  r.object("q", &out->q, readLine);
  r.list("a", &out->a, readLine);
}

// The four defendant flags are required here, unlike the optFlag fields, and
// toJson(IntakeAnalysis) always writes them.
void readAnalysis(const Json& j, const std::string& path, IntakeAnalysis* out, ErrorSlot* error) {
  ObjectReader r(j, path, error);
  r.object("facts", &out->facts, readFacts);
  r.list("parties", &out->parties, readParty);
  r.list("dates", &out->dates, readDate);
  r.text("area", &out->area);
  r.cites("areaCite", &out->areaCite);
  r.flag("governmentDefendant", &out->governmentDefendant);
  r.flag("federalDefendant", &out->federalDefendant);
  r.flag("death", &out->death);
  r.flag("motorVehicle", &out->motorVehicle);
  r.list("qa", &out->qa, readQa);
}

void readSummaryPart(const Json& j, const std::string& path, SummaryPart* out, ErrorSlot* error) {
  ObjectReader r(j, path, error);
  r.text("text", &out->text);
  r.cites("cite", &out->cite);
}

void readDeadline(const Json& j, const std::string& path, Deadline* out, ErrorSlot* error) {
  ObjectReader r(j, path, error);
  r.text("id", &out->id);
  r.text("title", &out->title);
  r.text("due", &out->due);
  r.text("basis", &out->basis);
  r.text("rule", &out->rule);
  r.text("ruleId", &out->ruleId);
  r.cites("sourceLine", &out->sourceLine);
  // Every deadline is a prompt to verify, whatever a record says.
  out->verify = true;
}

void readResolution(const Json& j, const std::string& path, ConflictResolution* out,
                    ErrorSlot* error) {
  ObjectReader r(j, path, error);
  r.text("state", &out->state);
  r.text("note", &out->note);
  r.text("by", &out->by);
  r.text("at", &out->at);
}

// Every field but resolution is required; score may be any JSON number.
void readConflict(const Json& j, const std::string& path, ConflictFlag* out, ErrorSlot* error) {
  ObjectReader r(j, path, error);
  r.text("id", &out->id);
  r.text("newParty", &out->newParty);
  r.text("newRole", &out->newRole);
  r.text("matchedName", &out->matchedName);
  r.text("matchedRole", &out->matchedRole);
  r.text("matterId", &out->matterId);
  r.text("matterNo", &out->matterNo);
  r.text("matterTitle", &out->matterTitle);
  r.text("reason", &out->reason);
  r.text("basis", &out->basis);
  r.number("score", &out->score);
  r.flag("adverse", &out->adverse);
  r.optObject("resolution", &out->resolution, readResolution);
}

void readEscalation(const Json& j, const std::string& path, Escalation* out, ErrorSlot* error) {
  ObjectReader r(j, path, error);
  r.text("level", &out->level);
  r.text("reason", &out->reason);
  r.optCites("cite", &out->cite);
}

void readQualification(const Json& j, const std::string& path, Qualification* out,
                       ErrorSlot* error) {
  ObjectReader r(j, path, error);
  r.text("decision", &out->decision);
  r.text("area", &out->area);
  r.text("reason", &out->reason);
  r.optCites("cite", &out->cite);
}

void readNextAction(const Json& j, const std::string& path, NextAction* out, ErrorSlot* error) {
  ObjectReader r(j, path, error);
  r.text("text", &out->text);
  r.text("due", &out->due);
  r.text("why", &out->why);
}

void readTimelineEntry(const Json& j, const std::string& path, TimelineEntry* out,
                       ErrorSlot* error) {
  ObjectReader r(j, path, error);
  r.text("id", &out->id);
  r.text("at", &out->at);
  r.text("kind", &out->kind);
  r.text("title", &out->title);
  r.optText("detail", &out->detail);
  r.optText("intakeId", &out->intakeId);
  r.optText("by", &out->by);
}

void readDocument(const Json& j, const std::string& path, MatterDocument* out, ErrorSlot* error) {
  ObjectReader r(j, path, error);
  r.text("id", &out->id);
  r.text("name", &out->name);
  r.text("type", &out->type);
  r.whole("size", &out->size);
  r.text("blobKey", &out->blobKey);
  r.text("addedAt", &out->addedAt);
  r.text("kind", &out->kind);
}

// Every list is required except summaryParts, and qualification and nextAction must be objects.
void readMatter(const Json& j, const std::string& path, Matter* out, ErrorSlot* error) {
  ObjectReader r(j, path, error);
  r.text("id", &out->id);
  r.text("firmId", &out->firmId);
  r.text("no", &out->no);
  r.text("title", &out->title);
  r.text("createdAt", &out->createdAt);
  r.text("updatedAt", &out->updatedAt);
  r.text("status", &out->status);
  r.text("area", &out->area);
  r.text("summary", &out->summary);
  // Older matters may lack their summary parts; views derive them from the
  // summary then.
  r.listOrEmpty("summaryParts", &out->summaryParts, readSummaryPart);
  r.object("facts", &out->facts, readFacts);
  r.list("parties", &out->parties, readParty);
  r.list("dates", &out->dates, readDate);
  r.list("deadlines", &out->deadlines, readDeadline);
  r.object("qualification", &out->qualification, readQualification);
  r.list("escalations", &out->escalations, readEscalation);
  r.list("conflicts", &out->conflicts, readConflict);
  r.text("conflictCheckedAt", &out->conflictCheckedAt);
  r.object("nextAction", &out->nextAction, readNextAction);
  r.list("timeline", &out->timeline, readTimelineEntry);
  r.list("documents", &out->documents, readDocument);
  r.list("intakes", &out->intakes, readIntake);
  r.optFlag("synthetic", &out->synthetic);
}

// Runs one top-level reader with a fresh ErrorSlot. The root name starts every error path, as
// "matter" does.
template <typename T, typename ReadFn>
Result<T> readRecord(const Json& j, const char* root, ReadFn read) {
  T record;
  ErrorSlot error;
  read(j, root, &record, &error);
  if (error) return *error;
  return record;
}

// ---------------------------------------------------------------------------
// JSON.stringify

// Number.prototype.toString for a finite double: the shortest digits that
// read back as the same double, in plain form from 1e-6 up to below 1e21 and
// in exponent form outside that range.
void appendJsDouble(std::string& out, double value) {
  // Non-finite numbers become null, as JSON.stringify writes NaN and Infinity.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (value == 0) {
    out += '0';  // also -0
    return;
  }
  if (value < 0) {
    out += '-';
    value = -value;
  }
  char buf[64];
  // to_chars in scientific form with no precision gives the shortest digits that round-trip:
  // 1234.5 gives "1.2345e+03", so the digits are "12345" and the exponent 3.
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  const size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  // from_chars does not accept a leading '+', so it is removed; "-06" parses as -6.
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  // 1234.5 has k = 5 and n = 4, so the second branch writes "1234.5". 100 has k = 1 and n = 3, so
  // the first branch writes "100". 0.000001 has n = -5 and becomes "0.000001". 1e-7 has n = -6 and
  // 1e21 has n = 22; both fall to exponent form, "1e-7" and "1e+21".
  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;  // value = 0.d1d2…dk × 10^n
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out.append(digits, 0, static_cast<size_t>(n));
    out += '.';
    out.append(digits, static_cast<size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-n), '0');
    out += digits;
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += n - 1 >= 0 ? '+' : '-';
    out += std::to_string(std::abs(n - 1));
  }
}

void appendJsInteger(std::string& out, const Json& j) {
  // A JavaScript reader would hold a whole number beyond 2^53 as the nearest
  // double, and write that.
  if (j.is_number_unsigned()) {
    const auto v = j.get<uint64_t>();
    // 2^53 + 1 = 9007199254740993 becomes the double 9007199254740992 and is written as such.
    if (v <= static_cast<uint64_t>(kMaxSafeWhole)) {
      out += std::to_string(v);
    } else {
      appendJsDouble(out, static_cast<double>(v));
    }
    return;
  }
  const auto v = j.get<int64_t>();
  const auto limit = static_cast<int64_t>(kMaxSafeWhole);
  if (v >= -limit && v <= limit) {
    out += std::to_string(v);
  } else {
    appendJsDouble(out, static_cast<double>(v));
  }
}

void appendJsString(std::string& out, std::string_view raw) {
  static constexpr char kHex[] = "0123456789abcdef";
  // A pure-ASCII string is escaped straight from the input; anything else is first copied once
  // through sanitizeUtf8.
  bool ascii = true;
  for (unsigned char c : raw) ascii = ascii && c < 0x80;
  // JavaScript strings cannot hold broken UTF-8; such bytes become U+FFFD.
  const std::string repaired = ascii ? std::string() : text::sanitizeUtf8(raw);
  const std::string_view s = ascii ? raw : std::string_view(repaired);
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// An indent of 0 or less adds nothing, which gives the compact form; otherwise it adds a newline
// and indent x depth spaces.
void appendNewline(std::string& out, int indent, int depth) {
  if (indent <= 0) return;
  out += '\n';
  out.append(static_cast<size_t>(indent) * static_cast<size_t>(depth), ' ');
}

// Recurses once per nesting level, writing members in the Json's own order. Empty objects and
// arrays stay as "{}" and "[]". With indent 2, {"a":[1]} becomes "{", then "  \"a\": [", "    1",
// "  ]" and "}" on separate lines.
void appendJson(std::string& out, const Json& j, int indent, int depth) {
  switch (j.type()) {
    case Json::value_t::object: {
      if (j.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const auto& [key, value] : j.items()) {
        if (!first) out += ',';
        first = false;
        appendNewline(out, indent, depth + 1);
        appendJsString(out, key);
        out += indent > 0 ? ": " : ":";
        appendJson(out, value, indent, depth + 1);
      }
      appendNewline(out, indent, depth);
      out += '}';
      return;
    }
    case Json::value_t::array: {
      if (j.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& value : j) {
        if (!first) out += ',';
        first = false;
        appendNewline(out, indent, depth + 1);
        appendJson(out, value, indent, depth + 1);
      }
      appendNewline(out, indent, depth);
      out += ']';
      return;
    }
    case Json::value_t::string:
      appendJsString(out, j.get_ref<const std::string&>());
      return;
    case Json::value_t::boolean:
      out += j.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      appendJsInteger(out, j);
      return;
    case Json::value_t::number_float:
      appendJsDouble(out, j.get<double>());
      return;
    default:  // null, and values JSON cannot carry
      out += "null";
      return;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Writers

Json toJson(const Firm& firm) {
  Json out = Json::object();
  putText(out, "id", firm.id);
  putText(out, "name", firm.name);
  putText(out, "state", firm.state);
  out["areas"] = firm.areas;
  out["serviceStates"] = firm.serviceStates;
  putText(out, "timezone", firm.timezone);
  if (firm.intakeLine) {
    // The secret lives in the credential store and never leaves it this way.
    out["intakeLine"] = Json{{"firmKey", firm.intakeLine->firmKey}};
  } else {
    // A firm with no intake line still writes the key, as null; optObject reads null as absent.
    out["intakeLine"] = nullptr;
  }
  putFlag(out, "synthetic", firm.synthetic);
  return out;
}

Json toJson(const TranscriptLine& line) {
  Json out = Json::object();
  putText(out, "speaker", line.speaker);
  putText(out, "text", line.text);
  // t goes through jsNumber, so a whole second such as 12.0 is stored as the integer 12.
  if (line.t) out["t"] = jsNumber(*line.t);
  out["n"] = line.n;
  return out;
}

Json toJson(const Intake& intake) {
  // Room for the ten known keys plus any extras.
  Json out = objectWithRoom(10 + (intake.extra.is_object() ? intake.extra.size() : 0));
  putText(out, "id", intake.id);
  putText(out, "firmId", intake.firmId);
  putText(out, "source", intake.source);
  putText(out, "startedAt", intake.startedAt);
  // Empty means the call came without a receipt time; leave it out as it came.
  if (!intake.receivedAt.empty()) putText(out, "receivedAt", intake.receivedAt);
  putOptText(out, "callerNumber", intake.callerNumber);
  if (intake.durationSecs) out["durationSecs"] = jsNumber(*intake.durationSecs);
  out["lines"] = toJson(intake.lines);
  if (intake.recordingFile) out["recordingFile"] = toJson(*intake.recordingFile);
  putOptText(out, "recordingUrl", intake.recordingUrl);
  if (intake.extra.is_object()) {
    for (const auto& [key, value] : intake.extra.items()) {
      // Known fields win: an extra key that matches a field already written is skipped.
      if (!out.contains(key)) out[key] = value;
    }
  }
  return out;
}

Json toJson(const IntakeFacts& facts) {
  Json out = objectWithRoom(32);
  putOptText(out, "clientName", facts.clientName);
  putOptCites(out, "clientNameCite", facts.clientNameCite);
  putOptText(out, "phone", facts.phone);
  putOptCites(out, "phoneCite", facts.phoneCite);
  putOptText(out, "email", facts.email);
  putOptCites(out, "emailCite", facts.emailCite);
  putFlag(out, "emailUnconfirmed", facts.emailUnconfirmed);
  putOptText(out, "narrative", facts.narrative);
  putOptCites(out, "narrativeCite", facts.narrativeCite);
  putOptText(out, "location", facts.location);
  putOptCites(out, "locationCite", facts.locationCite);
  // injuries is always written, even empty, because readFacts requires it.
  out["injuries"] = toJson(facts.injuries);
  putOptText(out, "treatment", facts.treatment);
  putOptCites(out, "treatmentCite", facts.treatmentCite);
  putFlag(out, "noTreatmentYet", facts.noTreatmentYet);
  putOptText(out, "policeReport", facts.policeReport);
  putOptCites(out, "policeReportCite", facts.policeReportCite);
  putFlag(out, "custody", facts.custody);
  putOptCites(out, "custodyCite", facts.custodyCite);
  putOptText(out, "priorCounsel", facts.priorCounsel);
  putOptCites(out, "priorCounselCite", facts.priorCounselCite);
  putOptText(out, "callback", facts.callback);
  putOptCites(out, "callbackCite", facts.callbackCite);
  putFlag(out, "minorsInvolved", facts.minorsInvolved);
  putOptText(out, "incidentType", facts.incidentType);
  putOptCites(out, "incidentTypeCite", facts.incidentTypeCite);
  putOptText(out, "state", facts.state);
  return out;
}

Json toJson(const Party& party) {
  Json out = Json::object();
  putOptText(out, "id", party.id);
  putText(out, "name", party.name);
  putText(out, "role", party.role);
  putText(out, "kind", party.kind);
  putOptText(out, "phone", party.phone);
  putOptText(out, "email", party.email);
  putOptText(out, "note", party.note);
  putOptCites(out, "cite", party.cite);
  return out;
}

Json toJson(const DateMention& date) {
  Json out = Json::object();
  putText(out, "kind", date.kind);
  putText(out, "date", date.date);
  putText(out, "label", date.label);
  putText(out, "spoken", date.spoken);
  out["cite"] = citesJson(date.cite);
  return out;
}

Json toJson(const QaPair& pair) {
  Json out = Json::object();
  putText(out, "key", pair.key);
  out["q"] = toJson(pair.q);
  out["a"] = toJson(pair.a);
  return out;
}

Json toJson(const IntakeAnalysis& analysis) {
  Json out = objectWithRoom(12);
  out["facts"] = toJson(analysis.facts);
  out["parties"] = toJson(analysis.parties);
  out["dates"] = toJson(analysis.dates);
  putText(out, "area", analysis.area);
  out["areaCite"] = citesJson(analysis.areaCite);
  // These four are plain booleans: false is written too.
  out["governmentDefendant"] = analysis.governmentDefendant;
  out["federalDefendant"] = analysis.federalDefendant;
  out["death"] = analysis.death;
  out["motorVehicle"] = analysis.motorVehicle;
  out["qa"] = toJson(analysis.qa);
  return out;
}

Json toJson(const Deadline& deadline) {
  Json out = Json::object();
  putText(out, "id", deadline.id);
  putText(out, "title", deadline.title);
  putText(out, "due", deadline.due);
  putText(out, "basis", deadline.basis);
  putText(out, "rule", deadline.rule);
  putText(out, "ruleId", deadline.ruleId);
  out["sourceLine"] = citesJson(deadline.sourceLine);
  // Written true in every case, matching readDeadline, which sets verify true whatever is stored.
  out["verify"] = true;
  return out;
}

Json toJson(const ConflictFlag& flag) {
  Json out = Json::object();
  putText(out, "id", flag.id);
  putText(out, "newParty", flag.newParty);
  putText(out, "newRole", flag.newRole);
  putText(out, "matchedName", flag.matchedName);
  putText(out, "matchedRole", flag.matchedRole);
  putText(out, "matterId", flag.matterId);
  putText(out, "matterNo", flag.matterNo);
  putText(out, "matterTitle", flag.matterTitle);
  putText(out, "reason", flag.reason);
  putText(out, "basis", flag.basis);
  // A whole score such as 1.0 is written as the integer 1.
  out["score"] = jsNumber(flag.score);
  out["adverse"] = flag.adverse;
  if (flag.resolution) out["resolution"] = toJson(*flag.resolution);
  return out;
}

Json toJson(const Escalation& escalation) {
  Json out = Json::object();
  putText(out, "level", escalation.level);
  putText(out, "reason", escalation.reason);
  putOptCites(out, "cite", escalation.cite);
  return out;
}

Json toJson(const Qualification& qualification) {
  Json out = Json::object();
  putText(out, "decision", qualification.decision);
  putText(out, "area", qualification.area);
  putText(out, "reason", qualification.reason);
  putOptCites(out, "cite", qualification.cite);
  return out;
}

Json toJson(const NextAction& action) {
  Json out = Json::object();
  putText(out, "text", action.text);
  putText(out, "due", action.due);
  putText(out, "why", action.why);
  return out;
}

Json toJson(const SummaryPart& part) {
  Json out = Json::object();
  putText(out, "text", part.text);
  out["cite"] = citesJson(part.cite);
  return out;
}

Json toJson(const TimelineEntry& entry) {
  Json out = Json::object();
  putText(out, "id", entry.id);
  putText(out, "at", entry.at);
  putText(out, "kind", entry.kind);
  putText(out, "title", entry.title);
  putOptText(out, "detail", entry.detail);
  putOptText(out, "intakeId", entry.intakeId);
  putOptText(out, "by", entry.by);
  return out;
}

Json toJson(const MatterDocument& document) {
  Json out = Json::object();
  putText(out, "id", document.id);
  putText(out, "name", document.name);
  putText(out, "type", document.type);
  out["size"] = document.size;
  putText(out, "blobKey", document.blobKey);
  putText(out, "addedAt", document.addedAt);
  putText(out, "kind", document.kind);
  return out;
}

Json toJson(const Matter& matter) {
  // Room for all 23 keys written below.
  Json out = objectWithRoom(24);
  putText(out, "id", matter.id);
  putText(out, "firmId", matter.firmId);
  putText(out, "no", matter.no);
  putText(out, "title", matter.title);
  putText(out, "createdAt", matter.createdAt);
  putText(out, "updatedAt", matter.updatedAt);
  putText(out, "status", matter.status);
  putText(out, "area", matter.area);
  putText(out, "summary", matter.summary);
  out["summaryParts"] = toJson(matter.summaryParts);
  out["facts"] = toJson(matter.facts);
  out["parties"] = toJson(matter.parties);
  out["dates"] = toJson(matter.dates);
  out["deadlines"] = toJson(matter.deadlines);
  out["qualification"] = toJson(matter.qualification);
  out["escalations"] = toJson(matter.escalations);
  out["conflicts"] = toJson(matter.conflicts);
  putText(out, "conflictCheckedAt", matter.conflictCheckedAt);
  out["nextAction"] = toJson(matter.nextAction);
  out["timeline"] = toJson(matter.timeline);
  out["documents"] = toJson(matter.documents);
  out["intakes"] = toJson(matter.intakes);
  putFlag(out, "synthetic", matter.synthetic);
  return out;
}

Json toJson(const Injury& injury) {
  Json out = Json::object();
  putText(out, "text", injury.text);
  putText(out, "severity", injury.severity);
  out["cite"] = citesJson(injury.cite);
  return out;
}

Json toJson(const RecordingFile& file) {
  Json out = Json::object();
  putText(out, "name", file.name);
  putText(out, "type", file.type);
  out["size"] = file.size;
  putText(out, "blobKey", file.blobKey);
  return out;
}

Json toJson(const ConflictResolution& resolution) {
  Json out = Json::object();
  putText(out, "state", resolution.state);
  putText(out, "note", resolution.note);
  putText(out, "by", resolution.by);
  putText(out, "at", resolution.at);
  return out;
}

// ---------------------------------------------------------------------------
// Readers

Result<Firm> firmFromJson(const Json& j) { return readRecord<Firm>(j, "firm", readFirm); }

Result<TranscriptLine> transcriptLineFromJson(const Json& j) {
  return readRecord<TranscriptLine>(j, "line", readLine);
}

Result<Intake> intakeFromJson(const Json& j) {
  return readRecord<Intake>(j, "intake", readIntake);
}

Result<IntakeAnalysis> intakeAnalysisFromJson(const Json& j) {
  return readRecord<IntakeAnalysis>(j, "analysis", readAnalysis);
}

Result<Matter> matterFromJson(const Json& j) {
  return readRecord<Matter>(j, "matter", readMatter);
}

// ---------------------------------------------------------------------------
// Numbers and text

Json jsNumber(double value) {
  // Whole doubles within 2^53 either way become int64 integers, so they print with no fraction:
  // 3.0 becomes 3, while 3.5, NaN and 2^60 stay doubles.
  if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) <= kMaxSafeWhole) {
    return static_cast<int64_t>(value);
  }
  return value;
}

// An indent of 0 gives the compact form; a positive indent gives one member or element per line.
std::string stringify(const Json& j, int indent) {
  std::string out;
  appendJson(out, j, indent, 0);
  return out;
}

void appendJsonString(std::string& out, std::string_view text) { appendJsString(out, text); }

namespace {

// The end of the string that opens at `at` in JSON text: one past its
// closing quote.
size_t stringEnd(std::string_view text, size_t at) {
  // Escaped pairs are skipped, so the string in "a\"b" ends after its last quote. An unterminated
  // string ends at the end of the text.
  size_t i = at + 1;
  while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
  return std::min(i + 1, text.size());
}

}  // namespace

// Scans the compact JSON of an object for a top-level member named `key` and returns its value's
// text without parsing. Key "b" in {"a":{"b":1},"b":[2,3]} gives "[2,3]", because the inner "b"
// sits at depth 2 and is passed over. The key is quoted with the writer's own escaping, so it
// compares byte for byte; a space before the colon would not match. An absent key gives an empty
// view.
std::string_view memberJsonText(std::string_view compact, std::string_view key) {
  std::string quoted;
  appendJsString(quoted, key);
  int depth = 0;
  size_t value_start = std::string_view::npos;
  for (size_t i = 0; i < compact.size(); ++i) {
    const char c = compact[i];
    if (c == '"') {
      const size_t end = stringEnd(compact, i);
      // A member of the outer object: its name and the colon after it.
      if (depth == 1 && value_start == std::string_view::npos && end < compact.size() && compact[end] == ':' &&
          compact.substr(i, end - i) == quoted) {
        value_start = end + 1;
      }
      // Jumps past the whole string, so brackets and commas inside it are not counted.
      i = end - 1;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']' || c == ',') {
      if (depth == 1 && value_start != std::string_view::npos) return compact.substr(value_start, i - value_start);
      // Commas leave the depth unchanged.
      if (c != ',') --depth;
    }
  }
  return {};
}

// Re-indents compact JSON text and hands it to `write` in pieces of about 64 KiB, so a large
// record need not be held whole a second time. Line breaks and colons are laid out as appendJson
// lays them out. Whitespace outside strings is copied as it stands, so the input must be compact.
void indentJson(std::string_view compact, int indent, const std::function<void(std::string_view)>& write) {
  constexpr size_t kPiece = 1 << 16;
  std::string out;
  out.reserve(kPiece + 1024);
  int depth = 0;
  for (size_t i = 0; i < compact.size(); ++i) {
    const char c = compact[i];
    switch (c) {
      case '"': {
        // Strings are copied as they stand, escapes and all.
        const size_t end = stringEnd(compact, i);
        out.append(compact.substr(i, end - i));
        i = end - 1;
        break;
      }
      case '{':
      case '[':
        // An empty object or array stays on one line, as "{}" or "[]", with no newline between the
        // brackets.
        if (i + 1 < compact.size() && compact[i + 1] == (c == '{' ? '}' : ']')) {
          out += c;
          out += compact[++i];
        } else {
          out += c;
          appendNewline(out, indent, ++depth);
        }
        break;
      case '}':
      case ']':
        appendNewline(out, indent, --depth);
        out += c;
        break;
      case ',':
        out += c;
        appendNewline(out, indent, depth);
        break;
      case ':':
        out += indent > 0 ? ": " : ":";
        break;
      default:
        out += c;
    }
    // A flush comes only between tokens, so a long string stays in one piece and may push that
    // piece well past kPiece.
    if (out.size() >= kPiece) {
      write(out);
      out.clear();
    }
  }
  if (!out.empty()) write(out);
}

// Collects the pieces into one string. Reserving twice the compact size is only a first guess at
// the indented length.
std::string indentJson(std::string_view compact, int indent) {
  std::string out;
  out.reserve(compact.size() * 2);
  indentJson(compact, indent, [&out](std::string_view piece) { out.append(piece); });
  return out;
}

}  // namespace calvero
