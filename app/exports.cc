// Exports: one matter's bundle and the bundle of every matter, saved into
// the deliverables folder or handed back as bytes.
#include "app/use_case.h"

#include <algorithm>

#include "app/args.h"
#include "core/base/text.h"
#include "core/intake/calendar.h"
#include "core/store/matter_store.h"
#include "export/bundles.h"
#include "export/delivery.h"

namespace calvero::cases {

// Exports. The bundle is built whole in memory, then either saved into the
// deliverables folder (native mode and the command line) or handed back as
// bytes for the browser to download.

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

ExportMoment exportMoment(const Context& c) { return ExportMoment{c.now_ms, localZipTimestamp(c.now_ms), c.user}; }

}  // namespace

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

}  // namespace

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
                                            std::nullopt, c.user});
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

}  // namespace calvero::cases
