// What the use cases of the command table share, for those that live in
// files of their own (calendar_export.cc, verify_bundle.cc): the context a use case runs
// in and the helpers that read the firm and a matter and deliver an export.
// Defined in app.cc unless noted.
//
// Thread behaviour: a use case runs under its workspace's lock (App::invoke
// takes it), except those that App::invoke runs without a workspace.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/app.h"
#include "core/base/result.h"
#include "core/intake/calendar.h"
#include "core/records/records.h"
#include "export/bytes.h"

namespace calvero {

class MatterStore;

// What a use case works with. The clock is read once per command, so every
// instant a command writes is the same.
struct Context {
  App& app;
  MatterStore& store;
  const std::string& ws;
  int64_t now_ms;
  std::string now() const { return formatInstant(now_ms); }
};

// The workspace's firm profile; a workspace without one gets its default,
// which is saved.
Result<Firm> currentFirm(const Context& c);

// The matter named by the "id" argument; kNotFound when there is none.
Result<Matter> loadMatter(const Context& c, const Json& args);

// An export's "deliver" (default true: save into the deliverables folder)
// and "reveal" (default false: show it in the file manager) arguments.
struct ExportFlags {
  bool deliver = true;
  bool reveal = false;
};
Result<ExportFlags> exportFlags(const Json& args);

// Saves a built export into the deliverables folder (or `subfolder` of it)
// within the desktop's file-system scope, as a file only the user can read,
// shows it when asked, and returns its path as text.
Result<std::string> deliverExport(const Context& c, const std::string& file, const Bytes& bytes,
                                  const std::optional<std::string>& subfolder, bool reveal);

// calendar_export.cc: export_calendar {id?, deliver?, reveal?} → {path, file,
// count}, or with deliver false the calendar file's bytes and {file, count}.
Result<CommandOutput> exportCalendar(const Context& c, const CommandInput& in);

// calendar_export.cc: deadlines.ics of a matter bundle — the matter's deadlines,
// recorded like any calendar file written for that matter — or nothing
// when there is no event to write.
Result<std::optional<std::string>> matterCalendarFile(const Context& c, const Matter& matter);

// verify_bundle.cc: verify_bundle, payload the bundle's bytes → {intact, verdict,
// entries: [{path, state, line}]}. Needs no workspace.
Result<CommandOutput> verifyBundle(const CommandInput& in);

}  // namespace calvero
