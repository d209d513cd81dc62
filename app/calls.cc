// Calls added by hand: a transcript (and its recording) built into a matter
// that is numbered and checked against every stored matter.
#include "app/use_case.h"

#include <algorithm>

#include "app/args.h"
#include "core/base/text.h"
#include "core/intake/calendar.h"
#include "core/intake/conversation_check.h"
#include "core/intake/topics.h"
#include "core/intake/transcript.h"
#include "core/records/labels.h"
#include "core/rules/matter_build.h"
#include "core/store/matter_store.h"

namespace calvero::cases {
namespace {

constexpr const char* kTooFewLines =
    "Add the call's transcript — paste it or choose the transcript file. The recording is kept "
    "with the matter either way.";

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

}  // namespace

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
    auto heads = c.app.matterHeads(c.store, c.ws, txn);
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
    // The call was added by whoever works on this computer.
    for (TimelineEntry& entry : matter.timeline) entry.by = c.user;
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

}  // namespace calvero::cases
