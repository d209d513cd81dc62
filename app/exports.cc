// Exports: one matter's bundle and the bundle of every matter, saved into
// the deliverables folder or handed to the browser to download.
#include "app/use_case.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/args.h"
#include "core/base/text.h"
#include "core/intake/calendar.h"
#include "core/store/matter_store.h"
#include "export/bundles.h"
#include "export/delivery.h"

namespace calvero::cases {

// Exports. The bundle is streamed entry by entry into a file: a temporary
// file in the deliverables folder renamed into place once whole (native mode
// and the command line), or an unnamed file that the browser then downloads.
// Memory holds the entry being written, never the archive.

Result<ExportFlags> exportFlags(const Json& args) {
  auto deliver = flagArg(args, "deliver", true);
  if (!deliver) return deliver.error();
  auto reveal = flagArg(args, "reveal", false);
  if (!reveal) return reveal.error();
  return ExportFlags{*deliver, *reveal};
}

namespace {

// A stored file goes into the archive a part at a time, never whole.
BlobLoader storeBlobs(const Context& c) {
  return BlobLoader::inParts([&c](std::string_view key, const ZipWriter::PartSink& part) {
    return c.store.readBlobParts(c.ws, key, part);
  });
}

ExportMoment exportMoment(const Context& c) { return ExportMoment{c.now_ms, localZipTimestamp(c.now_ms), c.user}; }

}  // namespace

Result<std::string> deliverExport(const Context& c, const std::string& file, const Bytes& bytes,
                                  const std::optional<std::string>& subfolder, bool reveal) {
  return deliverExportWith(
      c, file, [&](int fd) { return FileZipSink(fd).write(bytes); }, subfolder, reveal);
}

Result<std::string> deliverExportWith(const Context& c, const std::string& file, const FileWriter& write,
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
  auto path = deliverFileWith(scope, dir, file, write, subfolder, false);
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

// A file without a name, readable by the user alone, for an export on its
// way to the browser: in the data folder when the system can make one there,
// else in the temporary folder, its name removed at once.
Result<int> unnamedFile(const std::filesystem::path& data_dir) {
  for (const std::filesystem::path& dir : {data_dir, std::filesystem::temp_directory_path()}) {
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "calvero-export-XXXXXX").string();
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    return makeError(ErrorCode::kUnavailable, std::string("cannot make room for the export: ") + std::strerror(errno));
  }
  ::unlink(pattern.c_str());
  return fd;
}

// An export written by `write` into a file for the browser to download: it
// goes out from the file in pieces, never held in memory whole.
Result<CommandOutput> spooledDownload(const Context& c, Json value, const std::string& file, const FileWriter& write) {
  auto fd = unnamedFile(c.app.options().data_dir);
  if (!fd) return fd.error();
  Status written = write(*fd);
  const off_t size = ::lseek(*fd, 0, SEEK_END);
  if (written && size < 0) written = makeError(ErrorCode::kUnavailable, "cannot read the export back");
  if (!written) {
    ::close(*fd);
    return written.error();
  }
  CommandOutput out{std::move(value), std::nullopt, "application/zip", file};
  out.spooled = std::make_shared<const SpooledFile>(*fd, static_cast<uint64_t>(size));
  return out;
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
  const std::string file = matterBundleFileName(*matter);
  const FileWriter write = [&](int fd) {
    FileZipSink sink(fd);
    return writeMatterBundle(sink, *matter, *firm, storeBlobs(c), exportMoment(c), *calendar);
  };
  std::optional<std::string> path;
  if (flags->deliver) {
    // Streamed into its file: no copy of the archive is held.
    auto saved = deliverExportWith(c, file, write, matterFolderName(*matter), flags->reveal);
    if (!saved) return saved.error();
    path = std::move(*saved);
  }
  std::optional<CommandOutput> download;
  if (!flags->deliver) {
    auto spooled = spooledDownload(c, Json::object(), file, write);
    if (!spooled) return spooled.error();
    download = std::move(*spooled);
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
  if (download) {
    download->value = std::move(out);
    return std::move(*download);
  }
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
  const std::string file = allMattersFileName(*firm);
  Json out = Json::object();
  out["file"] = file;
  // Streamed into its file a matter at a time: memory does not grow with
  // the workspace.
  const FileWriter write = [&](int fd) {
    FileZipSink sink(fd);
    return writeAllMattersExport(sink, source, *firm, storeBlobs(c), exportMoment(c));
  };
  if (!flags->deliver) {
    auto spooled = spooledDownload(c, Json::object(), file, write);
    if (!spooled) return spooled.error();
    out["count"] = count;
    spooled->value = std::move(out);
    return spooled;
  }
  auto path = deliverExportWith(c, file, write, std::nullopt, flags->reveal);
  if (!path) return path.error();
  out["count"] = count;
  out["path"] = *path;
  return CommandOutput{std::move(out), std::nullopt, "", ""};
}

}  // namespace calvero::cases
