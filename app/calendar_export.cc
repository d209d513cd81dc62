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

namespace calvero {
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
  std::optional<Matter> matter;
  if (auto id = optionalTextArg(in.args, "id"); !id) {
    return id.error();
  } else if (*id) {
    auto loaded = loadMatter(c, in.args);
    if (!loaded) return loaded.error();
    matter = std::move(*loaded);
  }
  auto current = matter ? Result<std::vector<DeadlineEntry>>(calendaredEntries(*matter, *firm))
                        : openMatterEntries(c, *firm);
  if (!current) return current.error();
  auto events = recordFile(c, *firm, *current, matter ? std::optional<std::string>(matter->id) : std::nullopt);
  if (!events) return events.error();
  if (events->empty()) return nothingToWrite(matter);
  const std::string name = matter ? matter->no + " \u2014 candidate deadlines" : firm->name + " \u2014 candidate deadlines";
  auto ics = writeCalendarFile(*events, name);
  if (!ics) return ics.error();

  const std::string file = matter ? matterCalendarFileName(*matter) : firmCalendarFileName(*firm);
  const auto cancelled = std::count_if(events->begin(), events->end(), [](const CalendarEvent& e) { return e.cancelled; });
  Json out = Json::object();
  out["file"] = file;
  out["count"] = events->size() - static_cast<size_t>(cancelled);
  out["cancelled"] = cancelled;
  if (!flags->deliver) return CommandOutput{std::move(out), std::move(*ics), "text/calendar", file};
  const Bytes bytes(ics->begin(), ics->end());
  auto path = deliverExport(c, file, bytes, matter ? std::optional<std::string>(matterFolderName(*matter)) : std::nullopt,
                            flags->reveal);
  if (!path) return path.error();
  out["path"] = *path;
  return CommandOutput{std::move(out), std::nullopt, "", ""};
}

}  // namespace calvero
