// File delivery: where Calvero puts the files it builds for the user, the
// folders it may write to at all, and how a file is written and shown.
//
// - The deliverables folder is "Calvero" in the user's Documents folder (the
//   XDG documents folder when one is set, else ~/Documents).
// - The file-system scope names the folders the interface may write to: the
//   application's own configuration, data, cache and log folders, and
//   everything below Documents, Downloads, the desktop and the home folder.
//   A path is normalised before it is matched, and matched a second time
//   with its symbolic links resolved, so a path that climbs out through ".."
//   or a link is refused; a refused write touches nothing.
// - A file is written under a temporary name in its own folder and renamed
//   into place, so a crash or a full disk never leaves half a bundle behind
//   under the real name, and an existing file is replaced whole.
// - Revealing asks the desktop's file manager (over D-Bus) to show the file,
//   or opens its folder; it runs in the background and never fails.
//
// This is the operating-system side of the documents; the desktop bridge and
// the use cases share it. Functions may be called from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "export/zip_writer.h"

namespace calvero {

// Reads an environment variable; tests pass their own.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
EnvLookup processEnvironment();

// The folders of the current user that the scope and delivery refer to.
struct UserFolders {
  std::filesystem::path home;
  std::filesystem::path documents;  // XDG_DOCUMENTS_DIR, else ~/Documents
  std::filesystem::path downloads;  // XDG_DOWNLOAD_DIR, else ~/Downloads
  std::filesystem::path desktop;    // XDG_DESKTOP_DIR, else ~/Desktop
  std::filesystem::path app_config;
  std::filesystem::path app_data;
  std::filesystem::path app_local_data;
  std::filesystem::path app_cache;
  std::filesystem::path app_log;
};

// The user's folders from the environment and ~/.config/user-dirs.dirs (an
// XDG_*_DIR variable in the environment wins over the file). Fails when the
// home folder cannot be determined.
Result<UserFolders> userFolders(const EnvLookup& env = processEnvironment());

// The deliverables folder, created with any missing parents; an existing
// folder is no error. Fails with the system's text when it cannot be made.
Result<std::filesystem::path> deliverablesDir(const UserFolders& folders);
Result<std::filesystem::path> deliverablesDir();

// Which paths may be written. Patterns are a base folder and a tail in
// which "*" stands for one path level and "**" for any number of them (at
// least one when it ends the tail).
class FileScope {
 public:
  // The scope of the desktop window's file commands.
  static FileScope standard(const UserFolders& folders);

  // Allows `base` followed by `tail` ("" allows the folder itself, "**"
  // everything below it). A base that is not absolute allows nothing.
  void allow(const std::filesystem::path& base, std::string_view tail);

  bool allows(const std::filesystem::path& path) const;

  // Ok, or kInvalidArgument naming the refused path.
  Status check(const std::filesystem::path& path) const;

 private:
  struct Pattern {
    std::filesystem::path base;      // as given, normalised
    std::filesystem::path resolved;  // with its symbolic links resolved
    std::vector<std::string> tail;
  };
  std::vector<Pattern> patterns_;
};

// Creates the folder and its missing parents when the scope allows it.
Status makeFolders(const FileScope& scope, const std::filesystem::path& folder);

// Writes `bytes` to `path` (created, or replaced whole), when the scope
// allows it. The folder must exist.
Status writeFileReplacing(const FileScope& scope, const std::filesystem::path& path,
                          std::span<const uint8_t> bytes);

// Writes a file's contents into an open file (from its start); a failure
// discards the file.
using FileWriter = std::function<Status(int fd)>;

// As writeFileReplacing, the contents written by `write` into the temporary
// file: a file too large to hold in memory is streamed to its place, and
// appears under its name only once whole.
Status writeFileReplacingWith(const FileScope& scope, const std::filesystem::path& path, const FileWriter& write);

// Saves a built file as `{folder}/{subfolder}/{file_name}` and returns its
// path. `file_name` and `subfolder` must each be a single path level.
// Errors name the path and the cause: when the subfolder cannot be created
// and so the file cannot be written, the error is the folder's ("cannot
// create {folder}: {cause}"); revealing, when asked for, never fails the
// delivery.
Result<std::filesystem::path> deliverFile(const FileScope& scope, const std::filesystem::path& folder,
                                          std::string_view file_name, std::span<const uint8_t> bytes,
                                          const std::optional<std::string>& subfolder, bool reveal);
// As deliverFile, the contents written by `write`.
Result<std::filesystem::path> deliverFileWith(const FileScope& scope, const std::filesystem::path& folder,
                                              std::string_view file_name, const FileWriter& write,
                                              const std::optional<std::string>& subfolder, bool reveal);

// Asks the file manager to show the file selected (org.freedesktop.
// FileManager1.ShowItems through gdbus, else dbus-send), else opens its
// folder with xdg-open. Runs in the background; failures are ignored.
void revealInFileManager(const std::filesystem::path& file);

// The "file://" address of an absolute path, every byte outside the
// unreserved characters and "/" percent-encoded.
std::string fileUri(const std::filesystem::path& path);

// The computer's local time of an instant (milliseconds since 1970), as the
// modification time of ZIP entries.
ZipTimestamp localZipTimestamp(int64_t utc_ms);

}  // namespace calvero
