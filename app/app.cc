#include "app/app.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <functional>

#include "app/args.h"
#include "app/sample_workspace.h"
#include "app/search.h"
#include "app/summary_list_json.h"
#include "app/use_case.h"
#include "core/base/text.h"
#include "core/intake/calendar.h"
#include "core/intake/conversation_check.h"
#include "core/intake/topics.h"
#include "core/intake/transcript.h"
#include "core/records/json.h"
#include "core/records/labels.h"
#include "core/rules/conflicts.h"
#include "core/rules/matter_build.h"
#include "core/store/credentials.h"
#include "core/store/data_dir.h"
#include "core/store/firm_profile.h"
#include "core/store/matter_store.h"
#include "export/bundles.h"
#include "export/delivery.h"
#include "net/http_client.h"
#include "net/inbox.h"

namespace calvero {
namespace {

constexpr const char* kTooFewLines =
    "Add the call's transcript — paste it or choose the transcript file. The recording is kept "
    "with the matter either way.";

constexpr const char* kBlankFirmName = "Enter the firm's name: it heads the workspace and names its exports.";

// Said, instead of the keyring's own error text, when a signing secret could
// not be kept because no Secret Service runs in the session.
constexpr const char* kNoKeyring =
    "No system keyring is running, so the signing secret can't be kept safely and was not saved; the rest "
    "of the settings were saved. Start your desktop's keyring (GNOME Keyring or KWallet), then enter the "
    "secret again.";

Error invalid(std::string message) { return makeError(ErrorCode::kInvalidArgument, std::move(message)); }

std::string base36(int64_t value) {
  if (value == 0) return "0";
  const bool negative = value < 0;
  uint64_t v = negative ? static_cast<uint64_t>(-(value + 1)) + 1 : static_cast<uint64_t>(value);
  std::string out;
  while (v > 0) {
    out.push_back("0123456789abcdefghijklmnopqrstuvwxyz"[v % 36]);
    v /= 36;
  }
  if (negative) out.push_back('-');
  std::reverse(out.begin(), out.end());
  return out;
}

Json firmForPage(const Firm& firm) {
  Json j = toJson(firm);
  j["hasSecret"] = firm.intakeLine.has_value() && !firm.intakeLine->secret.empty();
  return j;
}

Json summaryJson(const MatterSummary& s) {
  Json j = Json::object();
  j["id"] = s.id;
  j["no"] = s.no;
  j["title"] = s.title;
  j["createdAt"] = s.createdAt;
  j["status"] = s.status;
  j["area"] = s.area;
  if (s.firstCallAt) j["firstCallAt"] = *s.firstCallAt;
  j["openConflicts"] = s.openConflicts;
  j["urgent"] = s.urgent;
  if (s.synthetic) j["synthetic"] = true;
  return j;
}

// What the matter view needs besides the record: the summary with its cites
// (derived for stored matters without parts), the items missing before
// intake can be completed, the list entry, and the warning for a call whose
// transcript reads as no conversation. The warning is worked out from the
// lines each time rather than stored, so it also marks the calls the inbox
// pull builds without asking and those built before the check existed.
Json matterView(const Matter& matter) {
  Json j = Json::object();
  j["matter"] = toJson(matter);
  j["summaryParts"] = toJson(summaryPartsOf(matter));
  j["missingItems"] = missingItems(matter);
  j["summary"] = summaryJson(summarizeMatter(matter));
  if (!matter.intakes.empty()) {
    if (auto warning = conversationWarning(matter.intakes.front().lines)) {
      j["conversationWarning"] = std::move(*warning);
    }
  }
  return j;
}

std::string plural(size_t count, const char* word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// A size in megabytes (bytes divided by 1024 twice) with one decimal, an
// exact half rounded up: 1,310,720 bytes are "1.3", not the "1.2" that
// printf's round-half-to-even would give. Counted in whole tenths, so no
// binary fraction gets in the way.
std::string megabytes(int64_t bytes) {
  const int64_t tenths = (std::max<int64_t>(bytes, 0) * 10 + (int64_t{1} << 19)) >> 20;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

// The six lines the new-intake dialog plays while a call is built.
std::vector<std::string> buildAccount(const Matter& matter, size_t line_count, size_t answered,
                                      size_t matters_before,
                                      const std::optional<int64_t>& recording_size) {
  std::vector<std::string> lines;
  std::string first = "Read " + std::to_string(line_count) + " transcript lines";
  if (recording_size) first += " and kept the recording (" + megabytes(*recording_size) + " MB)";
  lines.push_back(first);
  lines.push_back("Paired " + std::to_string(answered) + " questions with the caller's answers");
  size_t opposing = 0, insurers = 0;
  for (const auto& p : matter.parties) {
    if (isOtherSide(p.role)) ++opposing;
    if (isInsurer(p.role)) ++insurers;
  }
  lines.push_back("Found " + std::to_string(matter.parties.size()) + " parties — " +
                  std::to_string(opposing) + " on the other side, " + std::to_string(insurers) +
                  " insurers");
  const size_t flags = matter.conflicts.size();
  lines.push_back("Checked every party against " + std::to_string(matters_before) + " matters — " +
                  (flags == 0 ? std::string("no matches") : plural(flags, "flag")));
  const size_t deadlines = matter.deadlines.size(), dates = matter.dates.size();
  lines.push_back(std::to_string(deadlines) + " candidate deadline" + (deadlines == 1 ? "" : "s") +
                  " from " + std::to_string(dates) + " date" + (dates == 1 ? "" : "s") +
                  " in the call");
  lines.push_back("Next action set");
  return lines;
}

}  // namespace

Result<Firm> currentFirm(const Context& c) {
  auto firm = loadFirm(c.store, *c.app.options().credentials, c.ws);
  if (!firm) return firm.error();
  if (*firm) return std::move(**firm);
  Firm fresh = c.ws == kSampleWorkspace ? sampleFirm() : defaultFirm();
  if (Status s = saveFirm(c.store, *c.app.options().credentials, c.ws, fresh); !s) return s.error();
  return fresh;
}

namespace {
Error noMatter(const std::string& id) {
  return makeError(ErrorCode::kNotFound, "no matter \"" + id + "\" in this workspace");
}
}  // namespace

Result<Matter> loadMatter(const Context& c, const Json& args) {
  auto id = textArg(args, "id");
  if (!id) return id.error();
  auto matter = c.store.getMatter(c.ws, *id);
  if (!matter) return matter.error();
  if (!*matter) return noMatter(*id);
  return std::move(**matter);
}

namespace {

// A change to one stored matter: the matter named by the "id" argument is
// read, changed by `change` and written back whole, stamped with the moment
// of the change, all in one write transaction, so that a change made at the
// same moment in another window or process is never lost. A failure of
// `change` leaves the matter as it was.
using MatterChange = std::function<Status(Matter&, StoreTransaction&)>;

Result<CommandOutput> changeMatter(const Context& c, const Json& args, const MatterChange& change) {
  auto id = textArg(args, "id");
  if (!id) return id.error();
  Matter changed;
  Status s = c.store.write(c.ws, [&](StoreTransaction& txn) -> Status {
    auto matter = txn.getMatter(*id);
    if (!matter) return matter.error();
    if (!*matter) return noMatter(*id);
    changed = std::move(**matter);
    if (Status done = change(changed, txn); !done) return done;
    changed.updatedAt = c.now();
    return txn.updateMatter(changed);
  });
  if (!s) return s.error();
  return CommandOutput{matterView(changed), std::nullopt, "", ""};
}

// Writes the sample matters into the sample workspace the first time it is
// opened. A matter already there (left by a version that wrote the sample in
// two steps) is kept as it is.
Status seedSample(StoreTransaction& txn) {
  auto seeded = txn.getMeta(kMetaSeeded);
  if (!seeded) return seeded.error();
  if (*seeded && **seeded == Json(true)) return Ok{};
  std::vector<Matter> missing;
  for (Matter& m : sampleMatters()) {
    auto stored = txn.getMatter(m.id);
    if (!stored) return stored.error();
    if (!*stored) missing.push_back(std::move(m));
  }
  if (Status s = txn.insertMatters(missing); !s) return s;
  return txn.setMeta(kMetaSeeded, true);
}

Result<CommandOutput> openWorkspace(const Context& c, const CommandInput&) {
  auto firm = currentFirm(c);
  if (!firm) return firm.error();
  Json last_opened = nullptr;
  Status opened = c.store.write(c.ws, [&](StoreTransaction& txn) -> Status {
    if (c.ws == kSampleWorkspace) {
      if (Status s = seedSample(txn); !s) return s;
    }
    auto last = txn.getMeta(kMetaLastOpened);
    if (!last) return last.error();
    if (*last && (*last)->is_string()) last_opened = **last;
    return txn.setMeta(kMetaLastOpened, c.now());
  });
  if (!opened) return opened.error();
  auto summaries = c.store.matterSummaries(c.ws);
  if (!summaries) return summaries.error();
  Json new_ids = Json::array();
  if (last_opened.is_string()) {
    const std::string since = last_opened.get<std::string>();
    for (const auto& s : *summaries) {
      if (s.createdAt > since) new_ids.push_back(s.id);
    }
  }
  // Written as text: the list may hold many thousands of matters.
  std::string out = "{\"workspace\":" + stringify(c.ws) + ",\"firm\":" + stringify(firmForPage(*firm)) +
                    ",\"matters\":";
  appendSummaryListJson(out, *summaries);
  out += ",\"newIds\":" + stringify(new_ids) + ",\"lastOpened\":" + stringify(last_opened) + "}";
  return CommandOutput{Json(), std::nullopt, "", "", std::move(out)};
}

// The workspace's firm profile without opening the workspace: nothing is
// written, and a workspace that was never opened shows its default profile.
// When its secret cannot be read, "keyringError" says why.
Result<CommandOutput> getFirm(const Context& c, const CommandInput&) {
  std::optional<Error> keyring;
  auto firm = loadFirm(c.store, *c.app.options().credentials, c.ws, &keyring);
  if (!firm) return firm.error();
  const Firm profile = *firm ? **firm : (c.ws == kSampleWorkspace ? sampleFirm() : defaultFirm());
  Json out = Json::object();
  out["firm"] = firmForPage(profile);
  if (keyring) out["keyringError"] = keyring->message;
  return CommandOutput{std::move(out), std::nullopt, "", ""};
}

Result<CommandOutput> getMatter(const Context& c, const CommandInput& in) {
  auto matter = loadMatter(c, in.args);
  if (!matter) return matter.error();
  return CommandOutput{matterView(*matter), std::nullopt, "", ""};
}

Result<Intake> intakeFromArgs(const Context& c, const CommandInput& in, const Firm& firm,
                              std::vector<TranscriptLine> lines, std::string_view recording) {
  auto started = textArg(in.args, "startedAt");
  if (!started) return started.error();
  auto started_ms = parseInstant(*started);
  if (!started_ms) return invalid("\"When the call came in\" is not a valid date and time");
  auto caller = optionalTextArg(in.args, "callerNumber");
  if (!caller) return caller.error();
  auto rec_name = optionalTextArg(in.args, "recordingName");
  if (!rec_name) return rec_name.error();
  auto rec_type = optionalTextArg(in.args, "recordingType");
  if (!rec_type) return rec_type.error();

  Intake intake;
  intake.id = "upload-" + base36(*started_ms) + "-" + std::to_string(lines.size());
  intake.firmId = firm.id;
  intake.source = "upload";
  intake.startedAt = formatInstant(*started_ms);
  intake.receivedAt = c.now();
  if (*caller) {
    const std::string trimmed(text::trim(**caller));
    if (!trimmed.empty()) intake.callerNumber = trimmed;
  }
  if (!lines.empty() && lines.back().t) intake.durationSecs = lines.back().t;
  intake.lines = std::move(lines);
  if (*rec_name || !recording.empty()) {
    RecordingFile file;
    file.name = rec_name->value_or("recording");
    if (file.name.empty()) file.name = "recording";
    file.type = rec_type->value_or("");
    if (file.type.empty()) file.type = "audio/mp4";
    file.size = static_cast<int64_t>(recording.size());
    intake.recordingFile = file;
  }
  return intake;
}

// The transcript and the recording of a call. The transcript is the
// "transcript" argument, or, when "transcriptBytes" is given, that many bytes
// of UTF-8 at the start of the payload: with a recording the interface sends
// the transcript that way, ahead of the recording, since the arguments of a
// call with a payload travel in a request header, whose length HTTP servers
// cap. The recording is the rest of the payload.
struct CallText {
  std::string transcript;
  std::string_view recording;
};

Result<CallText> callTextOf(const CommandInput& in) {
  const auto it = in.args.find("transcriptBytes");
  if (it == in.args.end() || it->is_null()) {
    auto transcript = textArg(in.args, "transcript");
    if (!transcript) return transcript.error();
    return CallText{std::move(*transcript), in.payload};
  }
  if (!it->is_number_unsigned() || it->get<uint64_t>() > in.payload.size()) {
    return invalid("argument \"transcriptBytes\" must be a byte count within the payload");
  }
  const auto length = static_cast<size_t>(it->get<uint64_t>());
  const std::string_view payload = in.payload;
  return CallText{text::sanitizeUtf8(payload.substr(0, length)), payload.substr(length)};
}

Result<CommandOutput> addCall(const Context& c, const CommandInput& in) {
  auto call = callTextOf(in);
  if (!call) return call.error();
  auto anyway = flagArg(in.args, "anyway", false);
  if (!anyway) return anyway.error();
  std::vector<TranscriptLine> lines = parseTranscript(call->transcript);
  if (lines.size() < 2) return invalid(kTooFewLines);
  auto firm = currentFirm(c);
  if (!firm) return firm.error();
  auto intake = intakeFromArgs(c, in, *firm, lines, call->recording);
  if (!intake) return intake.error();
  // A transcript that reads as no conversation is built only when the user,
  // told so, goes on: an empty matter must never be filed in silence.
  if (!*anyway) {
    if (auto warning = conversationWarning(lines)) {
      Json out = Json::object();
      out["warning"] = std::move(*warning);
      return CommandOutput{std::move(out), std::nullopt, "", ""};
    }
  }

  // Numbering, the conflict check and the writes happen in one transaction
  // that keeps every other writer out, so that calls added at the same
  // moment in several windows or processes get numbers of their own and each
  // is checked against the ones stored before it.
  Matter matter;
  size_t matters_before = 0;
  std::optional<int64_t> recording_size;
  Status stored = c.store.write(c.ws, [&](StoreTransaction& txn) -> Status {
    // The other matters' heads are all a new call is numbered and checked
    // against; whole records are not read.
    auto heads = c.app.matterHeads(c.ws, txn);
    if (!heads) return heads.error();
    const std::vector<Matter>& matters = **heads;
    matters_before = matters.size();
    std::vector<std::string> numbers;
    numbers.reserve(matters.size());
    for (const auto& m : matters) numbers.push_back(m.no);
    const std::string number = nextMatterNumber(numbers, c.app.options().local_year(c.now_ms));
    const std::string now = c.now();
    auto built = buildMatter(*intake, *firm, matters, number, now);
    if (!built) return built.error();
    matter = std::move(*built);
    if (intake->recordingFile) {
      const RecordingFile& file = *intake->recordingFile;
      const std::string key = matter.id + "/recording/" + file.name;
      if (Status s = txn.putBlob(key, Blob{file.type, std::string(call->recording)}); !s) return s;
      matter.documents = {MatterDocument{matter.id + "-rec", file.name, file.type, file.size, key,
                                         now, "recording"}};
      for (auto& i : matter.intakes) {
        if (i.recordingFile) i.recordingFile->blobKey = key;
      }
      recording_size = file.size;
    }
    return txn.insertMatters({matter});
  });
  if (!stored) return stored.error();

  size_t answered = 0;
  for (const auto& pair : pairQuestions(matter.intakes.front().lines)) {
    if (!pair.a.empty()) ++answered;
  }
  Json out = matterView(matter);
  out["progress"] = buildAccount(matter, lines.size(), answered, matters_before, recording_size);
  return CommandOutput{std::move(out), std::nullopt, "", ""};
}

Result<CommandOutput> moveStatus(const Context& c, const CommandInput& in) {
  auto status = textArg(in.args, "status");
  if (!status) return status.error();
  const auto statuses = matterStatuses();
  if (std::none_of(statuses.begin(), statuses.end(),
                   [&](const IdLabel& s) { return s.id == *status; })) {
    return invalid("unknown status \"" + *status + "\"");
  }
  if (*status == "intake-complete") {
    return makeError(ErrorCode::kConflict, "Intake complete is reached by marking intake complete");
  }
  std::string title = "Status: " + *status;
  std::replace(title.begin(), title.end(), '-', ' ');
  return changeMatter(c, in.args, [&](Matter& matter, StoreTransaction&) -> Status {
    matter.status = *status;
    matter.timeline.push_back(TimelineEntry{matter.id + "-s" + std::to_string(c.now_ms), c.now(),
                                            "status", title, std::nullopt, std::nullopt});
    return Ok{};
  });
}

Result<CommandOutput> completeIntake(const Context& c, const CommandInput& in) {
  return changeMatter(c, in.args, [&](Matter& matter, StoreTransaction&) -> Status {
    if (matter.status != "new") {
      return makeError(ErrorCode::kConflict,
                       "Intake can be marked complete only while the matter is new");
    }
    const auto missing = missingItems(matter);
    if (!missing.empty()) {
      return makeError(ErrorCode::kConflict,
                       "Before intake is complete: " + text::join(missing, "; ") + ".");
    }
    matter.status = "intake-complete";
    TimelineEntry entry{matter.id + "-ic", c.now(), "status", "Intake complete", std::nullopt,
                        std::nullopt};
    if (c.ws == kSampleWorkspace) entry.detail = "Sample workspace — Synthetic records";
    matter.timeline.push_back(std::move(entry));
    return Ok{};
  });
}

Result<CommandOutput> resolveFlag(const Context& c, const CommandInput& in) {
  auto flag_id = textArg(in.args, "flagId");
  if (!flag_id) return flag_id.error();
  auto state = textArg(in.args, "state");
  if (!state) return state.error();
  if (*state != "cleared" && *state != "confirmed") {
    return invalid("a flag is either \"cleared\" or \"confirmed\"");
  }
  auto note_arg = textArg(in.args, "note");
  if (!note_arg) return note_arg.error();
  const std::string note(text::trim(*note_arg));
  if (note.empty()) return invalid("Add a note saying why, before the flag is resolved");
  return changeMatter(c, in.args, [&](Matter& matter, StoreTransaction&) -> Status {
    auto flag = std::find_if(matter.conflicts.begin(), matter.conflicts.end(),
                             [&](const ConflictFlag& f) { return f.id == *flag_id; });
    if (flag == matter.conflicts.end()) {
      return makeError(ErrorCode::kNotFound, "no conflict flag \"" + *flag_id + "\" on this matter");
    }
    if (flag->resolution) {
      return makeError(ErrorCode::kConflict, "this conflict flag is already resolved");
    }
    const std::string at = c.now();
    flag->resolution = ConflictResolution{*state, note, "Attorney", at};
    matter.timeline.push_back(TimelineEntry{
        flag->id + "-" + at, at, "conflict",
        "Conflict flag " + *state + ": " + flag->matchedName + " (" + flag->matterNo + ")", note,
        std::nullopt});
    return Ok{};
  });
}

Result<CommandOutput> attachDocument(const Context& c, const CommandInput& in) {
  auto name = textArg(in.args, "name");
  if (!name) return name.error();
  if (name->empty()) return invalid("the document has no file name");
  auto type = optionalTextArg(in.args, "type");
  if (!type) return type.error();
  const std::string now = c.now();
  const std::string media = type->value_or("");
  const bool audio = media.rfind("audio/", 0) == 0;
  // The file and the matter that lists it are written together: a crash
  // leaves both or neither, never a file no matter knows of.
  return changeMatter(c, in.args, [&](Matter& matter, StoreTransaction& txn) -> Status {
    const std::string key = matter.id + "/doc/" + std::to_string(c.now_ms) + "-" + *name;
    if (Status s = txn.putBlob(key, Blob{media, in.payload}); !s) return s;
    matter.documents.push_back(MatterDocument{key, *name, media,
                                              static_cast<int64_t>(in.payload.size()), key, now,
                                              audio ? "recording" : "document"});
    matter.timeline.push_back(TimelineEntry{key + "-t", now, "note", "Document added: " + *name,
                                            std::nullopt, std::nullopt});
    return Ok{};
  });
}

Result<CommandOutput> getBlob(const Context& c, const CommandInput& in) {
  auto key = textArg(in.args, "key");
  if (!key) return key.error();
  auto blob = c.store.getBlob(c.ws, *key);
  if (!blob) return blob.error();
  if (!*blob) return makeError(ErrorCode::kNotFound, "no stored file under that key");
  return CommandOutput{Json::object(), std::move((*blob)->bytes), (*blob)->type, ""};
}

Result<CommandOutput> saveFirmCommand(const Context& c, const CommandInput& in) {
  const auto it = in.args.find("firm");
  if (it == in.args.end() || !it->is_object()) return invalid("missing argument \"firm\"");
  Json given = *it;
  given.erase("hasSecret");
  auto firm = firmFromJson(given);
  if (!firm) return invalid(firm.error().message);
  if (text::trim(firm->name).empty()) return invalid(kBlankFirmName);
  if (!isKnownZone(firm->timezone)) {
    return invalid("Unknown time zone \"" + firm->timezone +
                   "\": use a zone name such as America/New_York");
  }
  auto secret = optionalTextArg(in.args, "secret");
  if (!secret) return secret.error();
  if (firm->intakeLine) firm->intakeLine->firmKey = std::string(text::trim(firm->intakeLine->firmKey));
  // Without a keyring in the session the rest of the profile is still saved;
  // the secret is then kept nowhere, and the answer says so when one was
  // given. An entry kept earlier is left as it is: it can be neither read
  // nor cleared.
  const auto saveWithoutKeyring = [&](bool secret_given) -> Result<CommandOutput> {
    if (firm->intakeLine) firm->intakeLine->secret.clear();
    if (Status s = saveFirmWithoutSecret(c.store, c.ws, *firm); !s) return s.error();
    Json out = Json::object();
    out["firm"] = firmForPage(*firm);
    if (secret_given) out["secretNotKept"] = kNoKeyring;
    return CommandOutput{std::move(out), std::nullopt, "", ""};
  };
  if (*secret) {
    if (!firm->intakeLine) firm->intakeLine = IntakeLineSettings{};
    firm->intakeLine->secret = std::string(text::trim(**secret));
  } else if (firm->intakeLine) {
    // The page never holds the stored secret: keep it unless a new one is
    // given. A keyring that cannot be read now must not lead to the secret
    // being cleared, so only the profile is saved then.
    auto stored = c.app.options().credentials->get(c.ws);
    if (!stored && stored.error().code == ErrorCode::kUnavailable) return saveWithoutKeyring(false);
    if (!stored) return stored.error();
    firm->intakeLine->secret = *stored ? **stored : "";
  }
  const bool secret_given = secret->has_value() && !firm->intakeLine->secret.empty();
  if (Status s = saveFirm(c.store, *c.app.options().credentials, c.ws, *firm); !s) {
    if (s.error().code == ErrorCode::kUnavailable) return saveWithoutKeyring(secret_given);
    return s.error();
  }
  Json out = Json::object();
  out["firm"] = firmForPage(*firm);
  return CommandOutput{std::move(out), std::nullopt, "", ""};
}

// Exports. The bundle is built whole in memory, then either saved into the
// deliverables folder (native mode and the command line) or handed back as
// bytes for the browser to download.

}  // namespace

Result<ExportFlags> exportFlags(const Json& args) {
  auto deliver = flagArg(args, "deliver", true);
  if (!deliver) return deliver.error();
  auto reveal = flagArg(args, "reveal", false);
  if (!reveal) return reveal.error();
  return ExportFlags{*deliver, *reveal};
}

namespace {

BlobLoader storeBlobs(const Context& c) {
  return [&c](std::string_view key) -> Result<std::optional<std::string>> {
    auto blob = c.store.getBlob(c.ws, key);
    if (!blob) return blob.error();
    if (!*blob) return std::optional<std::string>();
    return std::optional<std::string>(std::move((*blob)->bytes));
  };
}

ExportMoment exportMoment(const Context& c) { return ExportMoment{c.now_ms, localZipTimestamp(c.now_ms)}; }

}  // namespace

// Saves a built export into the deliverables folder (or `subfolder` of it)
// within the desktop's file-system scope, shows it when asked, and returns
// its path as text.
Result<std::string> deliverExport(const Context& c, const std::string& file, const Bytes& bytes,
                                  const std::optional<std::string>& subfolder, bool reveal) {
  const AppOptions& options = c.app.options();
  auto folders = userFolders();
  FileScope scope = folders ? FileScope::standard(*folders) : FileScope();
  std::filesystem::path dir;
  if (options.deliverables_dir) {
    // A folder named by the caller (the command line's --out, tests) is in scope too.
    dir = std::filesystem::absolute(*options.deliverables_dir).lexically_normal();
    scope.allow(dir, "");
    scope.allow(dir, "**");
  } else {
    if (!folders) return folders.error();
    auto found = deliverablesDir(*folders);
    if (!found) return found.error();
    dir = std::move(*found);
  }
  auto path = deliverFile(scope, dir, file, bytes, subfolder, false);
  if (!path) return path.error();
  if (reveal) {
    if (options.reveal_file) {
      options.reveal_file(*path);
    } else {
      revealInFileManager(*path);
    }
  }
  return text::sanitizeUtf8(path->string());
}

namespace {

// The ZIP as a download. The archive's own buffer is released as soon as
// its bytes are copied out.
CommandOutput download(Json value, Bytes zip, const std::string& file) {
  std::string bytes(zip.begin(), zip.end());
  Bytes().swap(zip);
  return CommandOutput{std::move(value), std::move(bytes), "application/zip", file};
}

Result<CommandOutput> exportMatter(const Context& c, const CommandInput& in) {
  auto flags = exportFlags(in.args);
  if (!flags) return flags.error();
  auto matter = loadMatter(c, in.args);
  if (!matter) return matter.error();
  auto firm = currentFirm(c);
  if (!firm) return firm.error();
  auto calendar = matterCalendarFile(c, *matter);
  if (!calendar) return calendar.error();
  auto zip = buildMatterBundle(*matter, *firm, storeBlobs(c), exportMoment(c), *calendar);
  if (!zip) return zip.error();
  const std::string file = matterBundleFileName(*matter);
  std::optional<std::string> path;
  if (flags->deliver) {
    auto saved = deliverExport(c, file, *zip, matterFolderName(*matter), flags->reveal);
    if (!saved) return saved.error();
    path = std::move(*saved);
  }
  // The bundle was built from the matter as read above; the note of the
  // export goes onto the matter as it is stored now.
  auto saved = changeMatter(c, in.args, [&](Matter& stored, StoreTransaction&) -> Status {
    stored.timeline.push_back(TimelineEntry{stored.id + "-x" + std::to_string(c.now_ms), c.now(),
                                            "export", "Matter bundle exported", std::nullopt,
                                            std::nullopt});
    return Ok{};
  });
  if (!saved) return saved.error();
  Json out = std::move(saved->value);
  out["file"] = file;
  if (!path) return download(std::move(out), std::move(*zip), file);
  out["path"] = *path;
  return CommandOutput{std::move(out), std::nullopt, "", ""};
}

// Every matter of the firm in the order the workspace holds them (by id, as
// the store lists them), read one at a time so that only the archive stays
// in memory.
Result<CommandOutput> exportAll(const Context& c, const CommandInput& in) {
  auto flags = exportFlags(in.args);
  if (!flags) return flags.error();
  auto firm = currentFirm(c);
  if (!firm) return firm.error();
  auto summaries = c.store.matterSummaries(c.ws);
  if (!summaries) return summaries.error();
  std::sort(summaries->begin(), summaries->end(),
            [](const MatterSummary& a, const MatterSummary& b) { return a.id < b.id; });
  size_t next = 0;
  size_t count = 0;
  const MatterSource source = [&]() -> Result<std::optional<Matter>> {
    while (next < summaries->size()) {
      auto matter = c.store.getMatter(c.ws, (*summaries)[next++].id);
      if (!matter) return matter.error();
      if (!*matter) continue;
      if ((*matter)->firmId == firm->id) ++count;
      return matter;
    }
    return std::optional<Matter>();
  };
  auto zip = buildAllMattersExport(source, *firm, storeBlobs(c), exportMoment(c));
  if (!zip) return zip.error();
  const std::string file = allMattersFileName(*firm);
  Json out = Json::object();
  out["file"] = file;
  out["count"] = count;
  if (!flags->deliver) return download(std::move(out), std::move(*zip), file);
  auto path = deliverExport(c, file, *zip, std::nullopt, flags->reveal);
  if (!path) return path.error();
  out["path"] = *path;
  return CommandOutput{std::move(out), std::nullopt, "", ""};
}

// The inbox pull. It takes the workspace's lock only to read the profile and,
// inside pullInbox, to read, build and store, never while the request is
// out, so the workspace stays usable during a slow or hanging line.
Result<CommandOutput> pullInboxCommand(App& app, MatterStore& store, const std::string& ws,
                                       std::mutex& lock) {
  Result<Firm> firm = [&]() -> Result<Firm> {
    std::lock_guard<std::mutex> hold(lock);
    return currentFirm(Context{app, store, ws, app.options().now_ms()});
  }();
  if (!firm) return firm.error();
  const auto http = makeCurlHttpClient();
  const PullContext context{serviceOrigin(), http.get(), app.options().now_ms,
                            app.options().local_year, &lock};
  PullResult pulled = pullInbox(store, ws, *firm, context);
  Json out = Json::object();
  out["sent"] = pulled.sent;
  out["newIds"] = pulled.newIds;
  Json list = Json::array();
  for (const auto& m : pulled.newMatters) list.push_back(summaryJson(summarizeMatter(m)));
  out["matters"] = std::move(list);
  out["selectedId"] = pulled.selectedId ? Json(*pulled.selectedId) : Json(nullptr);
  out["sinceNotice"] = pulled.sinceNotice ? Json(*pulled.sinceNotice) : Json(nullptr);
  out["notice"] = pulled.notice ? Json(*pulled.notice) : Json(nullptr);
  if (pulled.cause) out["cause"] = *pulled.cause;
  return CommandOutput{std::move(out), std::nullopt, "", ""};
}

// The text of a transcript file as Calvero reads it, for the page to show
// and edit before the call is added: a Word document's paragraphs, any other
// file's text. The page cannot read a Word document itself, and JSON cannot
// carry a file's raw bytes to add_call.
Result<CommandOutput> readTranscriptFile(const CommandInput& in) {
  auto text = transcriptFileText(in.payload);
  if (!text) return text.error();
  Json out = Json::object();
  out["text"] = std::move(*text);
  return CommandOutput{std::move(out), std::nullopt, "", ""};
}

using Use = Result<CommandOutput> (*)(const Context&, const CommandInput&);

struct Entry {
  const char* name;
  Use run;
};

// Search and the conflict look-up (app/search.cc) read and never write.
Result<CommandOutput> searchMatters(const Context& c, const CommandInput& in) {
  return searchMattersCommand(c.app, c.store, c.ws, in);
}
Result<CommandOutput> checkName(const Context& c, const CommandInput& in) {
  return checkNameCommand(c.app, c.ws, in);
}

constexpr std::array<Entry, 15> kCommands = {{
    {"open_workspace", openWorkspace},
    {"get_firm", getFirm},
    {"get_matter", getMatter},
    {"add_call", addCall},
    {"move_status", moveStatus},
    {"complete_intake", completeIntake},
    {"resolve_flag", resolveFlag},
    {"attach_document", attachDocument},
    {"get_blob", getBlob},
    {"save_firm", saveFirmCommand},
    {"export_matter", exportMatter},
    {"export_all", exportAll},
    {"export_calendar", exportCalendar},
    {"search_matters", searchMatters},
    {"check_name", checkName},
}};

}  // namespace

App::App(AppOptions options)
    : options_(std::move(options)), store_(std::make_unique<MatterStore>(options_.data_dir)) {}

App::~App() = default;

std::mutex& App::workspaceMutex(std::string_view workspace) {
  std::lock_guard<std::mutex> guard(mutexes_guard_);
  return workspace_mutexes_[std::string(workspace)];
}

App::HeadsCache& App::headsCache(const std::string& workspace) {
  // The map is shared by every workspace; each entry only by its own.
  std::lock_guard<std::mutex> guard(mutexes_guard_);
  return heads_[workspace];
}

namespace {

// Whether two heads hold the same values: a status change or a resolved
// flag writes a matter again without changing its head.
bool sameHead(const Matter& a, const Matter& b) {
  if (a.id != b.id || a.no != b.no || a.title != b.title || a.parties.size() != b.parties.size() ||
      a.intakes.size() != b.intakes.size()) {
    return false;
  }
  for (size_t i = 0; i < a.intakes.size(); ++i) {
    if (a.intakes[i].id != b.intakes[i].id) return false;
  }
  for (size_t i = 0; i < a.parties.size(); ++i) {
    const Party& p = a.parties[i];
    const Party& q = b.parties[i];
    if (p.id != q.id || p.name != q.name || p.role != q.role || p.kind != q.kind || p.phone != q.phone ||
        p.email != q.email) {
      return false;
    }
  }
  return true;
}

}  // namespace

template <typename ReadAfter>
Result<bool> App::refreshHeads(HeadsCache& cache, ReadAfter&& read_after) {
  bool changed = false;
  auto merge = [&](MatterStore::HeadsAfter update) {
    if (cache.heads.empty()) {
      // A first read: sort once rather than insert one by one.
      for (auto& [row, head] : update.heads) {
        cache.last_row = std::max(cache.last_row, row);
        cache.heads.push_back(std::move(head));
        changed = true;
      }
      std::sort(cache.heads.begin(), cache.heads.end(),
                [](const Matter& a, const Matter& b) { return a.id < b.id; });
      return static_cast<int64_t>(cache.heads.size()) == update.count;
    }
    for (auto& [row, head] : update.heads) {
      cache.last_row = std::max(cache.last_row, row);
      const auto at = std::lower_bound(cache.heads.begin(), cache.heads.end(), head.id,
                                       [](const Matter& m, const std::string& id) { return m.id < id; });
      if (at != cache.heads.end() && at->id == head.id) {
        // An unchanged head is kept where it is: the index points into it.
        if (sameHead(*at, head)) continue;
        *at = std::move(head);
        changed = true;
      } else {
        cache.heads.insert(at, std::move(head));
        changed = true;
      }
    }
    return static_cast<int64_t>(cache.heads.size()) == update.count;
  };
  auto update = read_after(cache.last_row);
  if (!update) return update.error();
  if (!merge(std::move(*update))) {
    // The store is not the one the heads were read from (it was replaced or
    // restored): read them all again.
    cache = HeadsCache{};
    auto all = read_after(0);
    if (!all) return all.error();
    merge(std::move(*all));
    changed = true;
  }
  // The index points into the heads, which may have moved.
  if (changed) cache.index.reset();
  return changed;
}

Result<const std::vector<Matter>*> App::matterHeads(const std::string& workspace,
                                                    StoreTransaction& txn) {
  HeadsCache& cache = headsCache(workspace);
  auto refreshed = refreshHeads(cache, [&](int64_t after) { return txn.headsAfter(after); });
  if (!refreshed) return refreshed.error();
  return &cache.heads;
}

Result<const ConflictIndex*> App::conflictIndex(const std::string& workspace) {
  HeadsCache& cache = headsCache(workspace);
  auto refreshed =
      refreshHeads(cache, [&](int64_t after) { return store_->matterHeadsAfter(workspace, after); });
  if (!refreshed) return refreshed.error();
  if (!cache.index) cache.index = std::make_shared<const ConflictIndex>(cache.heads);
  return cache.index.get();
}

std::vector<std::string> App::commandNames() {
  std::vector<std::string> names;
  for (const auto& e : kCommands) names.emplace_back(e.name);
  names.emplace_back("known_zone");
  names.emplace_back("pull_inbox");
  names.emplace_back("read_transcript_file");
  names.emplace_back("verify_bundle");
  return names;
}

Result<CommandOutput> App::invoke(std::string_view command, const CommandInput& input) {
  if (!input.args.is_object()) return invalid("the arguments must be a JSON object");
  if (command == "known_zone") {
    auto zone = textArg(input.args, "zone");
    if (!zone) return zone.error();
    Json out = Json::object();
    out["known"] = isKnownZone(*zone);
    return CommandOutput{std::move(out), std::nullopt, "", ""};
  }
  if (command == "read_transcript_file") return readTranscriptFile(input);
  if (command == "verify_bundle") return verifyBundle(input);
  if (command == "pull_inbox") {
    auto ws = workspaceArg(input.args);
    if (!ws) return ws.error();
    return pullInboxCommand(*this, *store_, *ws, workspaceMutex(*ws));
  }
  const auto entry = std::find_if(kCommands.begin(), kCommands.end(),
                                  [&](const Entry& e) { return command == e.name; });
  if (entry == kCommands.end()) {
    return makeError(ErrorCode::kNotFound, "unknown command \"" + std::string(command) + "\"");
  }
  auto ws = workspaceArg(input.args);
  if (!ws) return ws.error();
  std::lock_guard<std::mutex> lock(workspaceMutex(*ws));
  const Context context{*this, *store_, *ws, options_.now_ms()};
  return entry->run(context, input);
}

Result<AppOptions> systemAppOptions(std::optional<std::filesystem::path> data_dir) {
  AppOptions options;
  if (data_dir) {
    options.data_dir = *data_dir;
  } else {
    auto dir = defaultDataDir();
    if (!dir) return dir.error();
    options.data_dir = *dir;
  }
  options.credentials =
      std::shared_ptr<CredentialStore>(makeSystemCredentialStore(options.data_dir.string()));
  options.now_ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  options.local_year = [](int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    return local.tm_year + 1900;
  };
  return options;
}

}  // namespace calvero
