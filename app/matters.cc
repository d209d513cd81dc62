// One matter: reading it and the changes a user makes to it.
#include "app/use_case.h"

#include <algorithm>

#include "app/args.h"
#include "core/base/text.h"
#include "core/records/labels.h"
#include "core/rules/matter_build.h"
#include "core/store/matter_store.h"

namespace calvero::cases {

// Loads the matter named in the arguments through loadMatter and returns its page view; a failed
// load returns the same error, and nothing is written.
Result<CommandOutput> getMatter(const Context& c, const CommandInput& in) {
  auto matter = loadMatter(c, in.args);
  if (!matter) return matter.error();
  return CommandOutput{matterView(*matter), std::nullopt, "", ""};
}

// Checks the status against matterStatuses() before any write, so a bad id never opens a change; a
// known status is then stored with a status entry on the timeline.
Result<CommandOutput> moveStatus(const Context& c, const CommandInput& in) {
  auto status = textArg(in.args, "status");
  if (!status) return status.error();
  const auto statuses = matterStatuses();
  if (std::none_of(statuses.begin(), statuses.end(),
                   [&](const IdLabel& s) { return s.id == *status; })) {
    return invalid("unknown status \"" + *status + "\"");
  }
  // This status is refused because completeIntake only sets it after checking for missing items,
  // and a plain move here would skip that check.
  if (*status == "intake-complete") {
    return makeError(ErrorCode::kConflict, "Intake complete is reached by marking intake complete");
  }
  // Every hyphen becomes a space, so "consult-scheduled" gives the title "Status: consult
  // scheduled".
  std::string title = "Status: " + *status;
  std::replace(title.begin(), title.end(), '-', ' ');
  return changeMatter(c, in.args, [&](Matter& matter, StoreTransaction&) -> Status {
    matter.status = *status;
    // The entry id joins the matter id, "-s" and the clock in milliseconds, so matter "m1" moved
    // at 1000 ms gives "m1-s1000".
    matter.timeline.push_back(TimelineEntry{matter.id + "-s" + std::to_string(c.now_ms), c.now(),
                                            "status", title, std::nullopt, std::nullopt, c.user});
    return Ok{};
  });
}

// Works only while the status is "new" and missingItems finds nothing; otherwise it returns
// kConflict with every missing item joined by "; ".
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
                        std::nullopt, c.user};
    // Only sample-workspace matters carry this detail on the entry.
    if (c.ws == kSampleWorkspace) entry.detail = "Sample workspace — Synthetic records";
    matter.timeline.push_back(std::move(entry));
    return Ok{};
  });
}

// The flag id, state and note are all checked before changeMatter runs, and a note of only white
// space is refused once trimmed.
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
    // A flag is resolved once; a second cleared or confirmed call is refused and does not
    // overwrite the first note.
    if (flag->resolution) {
      return makeError(ErrorCode::kConflict, "this conflict flag is already resolved");
    }
    // One timestamp serves both the resolution and the timeline entry id, so the two agree.
    const std::string at = c.now();
    flag->resolution = ConflictResolution{*state, note, c.user, at};
    matter.timeline.push_back(TimelineEntry{
        flag->id + "-" + at, at, "conflict",
        "Conflict flag " + *state + ": " + flag->matchedName + " (" + flag->matterNo + ")", note,
        std::nullopt, c.user});
    return Ok{};
  });
}

// The name must not be empty, and the media type may be absent, which leaves it as an empty
// string.
Result<CommandOutput> attachDocument(const Context& c, const CommandInput& in) {
  auto name = textArg(in.args, "name");
  if (!name) return name.error();
  if (name->empty()) return invalid("the document has no file name");
  auto type = optionalTextArg(in.args, "type");
  if (!type) return type.error();
  const std::string now = c.now();
  const std::string media = type->value_or("");
  // rfind from position 0 tests for a prefix, so "audio/mpeg" is filed as a recording and an empty
  // type is filed as a document.
  const bool audio = media.rfind("audio/", 0) == 0;
  // The file and the matter that lists it are written together: a crash
  // leaves both or neither, never a file no matter knows of.
  return changeMatter(c, in.args, [&](Matter& matter, StoreTransaction& txn) -> Status {
    // For example, matter "m1" at 1000 ms with "a.pdf" gives "m1/doc/1000-a.pdf". The same key is
    // passed twice below, so the listing points at the blob stored under it.
    const std::string key = matter.id + "/doc/" + std::to_string(c.now_ms) + "-" + *name;
    // If the blob cannot be put, the lambda returns that status before the matter is touched.
    if (Status s = txn.putBlob(key, Blob{media, in.payload}); !s) return s;
    matter.documents.push_back(MatterDocument{key, *name, media,
                                              static_cast<int64_t>(in.payload.size()), key, now,
                                              audio ? "recording" : "document"});
    matter.timeline.push_back(TimelineEntry{key + "-t", now, "note", "Document added: " + *name,
                                            std::nullopt, std::nullopt, c.user});
    return Ok{};
  });
}

}  // namespace calvero::cases
