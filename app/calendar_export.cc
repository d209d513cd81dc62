// The candidate deadlines in the lawyer's own calendar: export_calendar, and
// the deadlines.ics of a matter bundle.
//
// Every calendar file is recorded in the workspace's calendar ledger (the
// store's "calendar" meta value, see export/deadline_calendar.h) in the same
// write transaction that reads it, so that a later file gives a changed
// deadline a higher SEQUENCE and cancels one that went away, whichever front
// door wrote the earlier file. The ledger is written before the file is
// delivered: a file that then fails to save only means the next one
// carries the same versions again.
#include <algorithm>
#include <iterator>

#include "app/args.h"
#include "app/use_case.h"
#include "core/base/text.h"
#include "core/records/labels.h"
#include "core/store/matter_store.h"
#include "export/bundles.h"
#include "export/deadline_calendar.h"

namespace calvero::cases {
namespace {

constexpr const char* kNothingOpen = "No open matter has a candidate deadline to add to a calendar.";
constexpr const char* kNoDeadlines = "This matter has no candidate deadlines to add to a calendar.";

// The firm's day: what "under 14 days" is counted from. A profile whose zone
// cannot be read counts in UTC rather than fail the export.
std::string firmToday(const Context& c, const Firm& firm) {
  auto clock = localClock(c.now(), firm.timezone);
  return clock ? clock->date : c.now().substr(0, 10);
}

// The file's events once the ledger has recorded them.
Result<std::vector<CalendarEvent>> recordFile(const Context& c, const Firm& firm,
                                              const std::vector<DeadlineEntry>& current,
                                              const std::optional<std::string>& matter_id) {
  const std::string today = firmToday(c, firm);
  std::vector<CalendarEvent> events;
  Status recorded = c.store.write(c.ws, [&](StoreTransaction& txn) -> Status {
    auto stored = txn.getMeta(kMetaCalendar);
    if (!stored) return stored.error();
    CalendarLedger ledger = CalendarLedger::fromJson(*stored ? **stored : Json());
    events = ledger.record(current, matter_id, c.now(), today);
    return txn.setMeta(kMetaCalendar, ledger.toJson());
  });
  if (!recorded) return recorded.error();
  return events;
}

// The deadlines of a matter, when it is the firm's and in the pipeline.
std::vector<DeadlineEntry> calendaredEntries(const Matter& matter, const Firm& firm) {
  if (matter.firmId != firm.id || !calendarsDeadlines(matter)) return {};
  return deadlineEntries(matter);
}

// Every open matter's deadlines, read one matter at a time.
Result<std::vector<DeadlineEntry>> openMatterEntries(const Context& c, const Firm& firm) {
  auto summaries = c.store.matterSummaries(c.ws);
  if (!summaries) return summaries.error();
  std::vector<DeadlineEntry> entries;
  for (const MatterSummary& s : *summaries) {
    if (!isPipelineStatus(s.status)) continue;
    auto matter = c.store.getMatter(c.ws, s.id);
    if (!matter) return matter.error();
    if (!*matter) continue;
    auto more = calendaredEntries(**matter, firm);
    std::move(more.begin(), more.end(), std::back_inserter(entries));
  }
  return entries;
}

Error nothingToWrite(const std::optional<Matter>& matter) {
  if (!matter) return makeError(ErrorCode::kNotFound, kNothingOpen);
  if (!calendarsDeadlines(*matter)) {
    return makeError(ErrorCode::kNotFound, "This matter is " + text::asciiLower(statusLabel(matter->status)) +
                                               ": only the deadlines of open matters go into a calendar.");
  }
  return makeError(ErrorCode::kNotFound, kNoDeadlines);
}

// The matter named by the "id" argument, or nothing for every open matter.
Result<std::optional<Matter>> namedMatter(const Context& c, const Json& args) {
  auto id = optionalTextArg(args, "id");
  if (!id) return id.error();
  if (!*id) return std::optional<Matter>();
  auto matter = loadMatter(c, args);
  if (!matter) return matter.error();
  return std::optional<Matter>(std::move(*matter));
}

// A written calendar file and what it holds.
struct WrittenCalendar {
  std::string name;  // the file's name
  std::string ics;
  size_t count = 0;      // deadlines
  size_t cancelled = 0;  // cancelled events
};

// The file of one matter's deadlines, or of every open matter's.
Result<WrittenCalendar> calendarFile(const Context& c, const Firm& firm, const std::optional<Matter>& matter) {
  auto current = matter ? Result<std::vector<DeadlineEntry>>(calendaredEntries(*matter, firm))
                        : openMatterEntries(c, firm);
  if (!current) return current.error();
  auto events = recordFile(c, firm, *current, matter ? std::optional<std::string>(matter->id) : std::nullopt);
  if (!events) return events.error();
  if (events->empty()) return nothingToWrite(matter);
  auto ics = writeCalendarFile(*events, (matter ? matter->no : firm.name) + " \u2014 candidate deadlines");
  if (!ics) return ics.error();
  WrittenCalendar file;
  file.name = matter ? matterCalendarFileName(*matter) : firmCalendarFileName(firm);
  file.ics = std::move(*ics);
  file.cancelled = static_cast<size_t>(
      std::count_if(events->begin(), events->end(), [](const CalendarEvent& e) { return e.cancelled; }));
  file.count = events->size() - file.cancelled;
  return file;
}

}  // namespace

Result<std::optional<std::string>> matterCalendarFile(const Context& c, const Matter& matter) {
  auto firm = currentFirm(c);
  if (!firm) return firm.error();
  auto events = recordFile(c, *firm, calendaredEntries(matter, *firm), matter.id);
  if (!events) return events.error();
  if (events->empty()) return std::optional<std::string>();
  auto file = writeCalendarFile(*events, matter.no + " \u2014 candidate deadlines");
  if (!file) return file.error();
  return std::optional<std::string>(std::move(*file));
}

Result<CommandOutput> exportCalendar(const Context& c, const CommandInput& in) {
  auto flags = exportFlags(in.args);
  if (!flags) return flags.error();
  auto firm = currentFirm(c);
  if (!firm) return firm.error();
  auto matter = namedMatter(c, in.args);
  if (!matter) return matter.error();
  auto file = calendarFile(c, *firm, *matter);
  if (!file) return file.error();
  Json out = Json::object();
  out["file"] = file->name;
  out["count"] = file->count;
  out["cancelled"] = file->cancelled;
  if (!flags->deliver) return CommandOutput{std::move(out), std::move(file->ics), "text/calendar", file->name};
  const Bytes bytes(file->ics.begin(), file->ics.end());
  const auto subfolder = *matter ? std::optional<std::string>(matterFolderName(**matter)) : std::nullopt;
  auto path = deliverExport(c, file->name, bytes, subfolder, flags->reveal);
  if (!path) return path.error();
  out["path"] = *path;
  return CommandOutput{std::move(out), std::nullopt, "", ""};
}

}  // namespace calvero::cases
