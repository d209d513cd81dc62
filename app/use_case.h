// What every use case of the command table works with, and the helpers the
// use cases share. Internal to app/: the front doors see only app/app.h.
//
// The use cases are grouped in files by what they serve: the workspace
// (workspace.cc), calls (calls.cc), matters (matters.cc), the firm profile
// (firm.cc), exports (exports.cc, calendar_export.cc, verify_bundle.cc),
// the inbox (inbox.cc) and finding things (search.cc). Each reads and writes
// through the store interface alone; app.cc maps command names to them.
//
// Thread behaviour: a use case runs under its workspace's lock (App::invoke
// takes it), except those that App::invoke runs without a workspace and the
// two reads the page repeats (list_matters, changes).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app/app.h"
#include "core/base/result.h"
#include "core/intake/calendar.h"
#include "core/records/json.h"
#include "core/records/records.h"
#include "export/bytes.h"
#include "export/delivery.h"

namespace calvero {

class MatterStore;
struct MatterSummary;

namespace cases {

Error invalid(std::string message);

// The firm profile as the page sees it: without its secret, with whether
// one is kept.
Json firmForPage(const Firm& firm);
// A matter's entry in the matter list.
Json summaryJson(const MatterSummary& s);
// What the matter view needs besides the record: the summary with its cites
// (derived for stored matters without parts), the items missing before
// intake can be completed, the list entry, and the warning for a call whose
// transcript reads as no conversation. The warning is worked out from the
// lines each time rather than stored, so it also marks the calls the inbox
// pull builds without asking and those built before the check existed.
Json matterView(const Matter& matter);

// What a use case works with. The clock is read once per command, so every
// instant a command writes is the same.
struct Context {
  App& app;
  const MatterStore& store;
  const std::string& ws;
  int64_t now_ms;
  std::string user;  // who works on this computer
  std::string now() const { return formatInstant(now_ms); }
};

// The workspace's firm profile, written as the default one the first time.
Result<Firm> currentFirm(const Context& c);
Error noMatter(const std::string& id);
// The matter named by the "id" argument.
Result<Matter> loadMatter(const Context& c, const Json& args);

// A change to one stored matter: the matter named by the "id" argument is
// read, changed by `change` and written back whole, stamped with the moment
// of the change, all in one write transaction, so that a change made at the
// same moment in another window or process is never lost. A failure of
// `change` leaves the matter as it was.
using MatterChange = std::function<Status(Matter&, StoreTransaction&)>;
Result<CommandOutput> changeMatter(const Context& c, const Json& args, const MatterChange& change);

// workspace.cc
Result<CommandOutput> openWorkspace(const Context& c, const CommandInput& in);
Result<CommandOutput> listMatters(const Context& c, const CommandInput& in);
Result<CommandOutput> changes(const Context& c, const CommandInput& in);
Result<CommandOutput> getBlob(const Context& c, const CommandInput& in);

// calls.cc
Result<CommandOutput> addCall(const Context& c, const CommandInput& in);
Result<CommandOutput> readTranscriptFile(const CommandInput& in);

// matters.cc
Result<CommandOutput> getMatter(const Context& c, const CommandInput& in);
Result<CommandOutput> moveStatus(const Context& c, const CommandInput& in);
Result<CommandOutput> completeIntake(const Context& c, const CommandInput& in);
Result<CommandOutput> resolveFlag(const Context& c, const CommandInput& in);
Result<CommandOutput> attachDocument(const Context& c, const CommandInput& in);

// firm.cc
Result<CommandOutput> getFirm(const Context& c, const CommandInput& in);
Result<CommandOutput> saveFirmCommand(const Context& c, const CommandInput& in);

// exports.cc
Result<CommandOutput> exportMatter(const Context& c, const CommandInput& in);
Result<CommandOutput> exportAll(const Context& c, const CommandInput& in);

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
// As deliverExport, the file's contents written by `write` straight into
// the file, which appears under its name only once whole.
Result<std::string> deliverExportWith(const Context& c, const std::string& file, const FileWriter& write,
                                      const std::optional<std::string>& subfolder, bool reveal);

// calendar_export.cc: export_calendar {id?, deliver?, reveal?} → {path, file,
// count}, or with deliver false the calendar file's bytes and {file, count}.
Result<CommandOutput> exportCalendar(const Context& c, const CommandInput& in);

// calendar_export.cc: deadlines.ics of a matter bundle — the matter's
// deadlines, recorded like any calendar file written for that matter — or
// nothing when there is no event to write.
Result<std::optional<std::string>> matterCalendarFile(const Context& c, const Matter& matter);

// verify_bundle.cc: verify_bundle, payload the bundle's bytes → {intact,
// verdict, entries: [{path, state, line}]}. Needs no workspace.
Result<CommandOutput> verifyBundle(const CommandInput& in);

// search.cc: search_matters and check_name (app/search.h); they only read.
Result<CommandOutput> searchMatters(const Context& c, const CommandInput& in);
Result<CommandOutput> checkName(const Context& c, const CommandInput& in);

// inbox.cc
Result<CommandOutput> pullInboxCommand(App& app, const MatterStore& store, const std::string& ws,
                                       std::mutex& lock);

// computer.cc
Result<CommandOutput> getComputer(App& app, const CommandInput& in);
Result<CommandOutput> checkStore(App& app, const CommandInput& in);
Result<CommandOutput> saveComputer(App& app, const CommandInput& in);

}  // namespace cases
}  // namespace calvero
