/*
 * Finds the user's folders, limits where files may be written, and writes deliverables so that a
 * reader never sees a partial file. userFolders resolves home, the XDG base folders and the
 * documents, downloads and desktop folders from the environment and user-dirs.dirs.
 * FileScope::standard turns those folders into path patterns, and allows accepts a path only when
 * both its lexical form and its symlink-resolved form match a pattern. writeFileReplacingWith and
 * deliverFileWith check the scope, write to a hidden temporary file in the target folder, sync it
 * and rename it over the final name. A delivered file can then be shown in the desktop file
 * manager from a detached thread.
 */
#include "export/delivery.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <thread>

#include "build_config.h"
#include "core/base/text.h"

// The process environment, handed unchanged to posix_spawnp so spawned helpers see the same
// variables.
extern char** environ;

namespace calvero {

namespace fs = std::filesystem;

namespace {

constexpr const char* kProductName = "Calvero";

// An invalid-argument error for any path the scope rejects.
Error refused(const fs::path& path) {
  return makeError(ErrorCode::kInvalidArgument,
                   "refused: " + path.string() + " is outside the folders Calvero may write to");
}

// An unavailable error carrying the C library's text for the saved errno.
Error systemError(const std::string& what, int error_number) {
  return makeError(ErrorCode::kUnavailable, what + ": " + std::strerror(error_number));
}

// Unset, empty or relative values count as absent, so callers fall back to their defaults.
std::optional<fs::path> absoluteVar(const EnvLookup& env, std::string_view name) {
  auto value = env(name);
  if (!value || value->empty()) return std::nullopt;
  fs::path path(*value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// HOME when it is absolute, otherwise the password database entry for the real user id; a
// 16384-byte buffer too small for the entry makes getpwuid_r fail, and the result is absent.
std::optional<fs::path> homeFolder(const EnvLookup& env) {
  if (auto home = absoluteVar(env, "HOME")) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/') {
    return fs::path(found->pw_dir);
  }
  return std::nullopt;
}

// A folder named as user-dirs.dirs names it: "$HOME/rest" or "/absolute".
// "$HOME" alone means the folder is switched off.
std::optional<fs::path> expandUserDir(const std::string& value, const fs::path& home) {
  // "$HOME/Documents" becomes home/"Documents"; "$HOMEX" is rejected since the rest does not start
  // with '/'. Leading slashes are stripped because path operator/ with an absolute right side
  // would discard home; "$HOME" or "$HOME/" leave nothing and mean switched off.
  if (value.rfind("$HOME", 0) == 0) {
    std::string rest = value.substr(5);
    if (!rest.empty() && rest.front() != '/') return std::nullopt;
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    if (rest.empty()) return std::nullopt;
    return home / rest;
  }
  // Anything not led by $HOME must already be absolute.
  if (value.empty() || value.front() != '/') return std::nullopt;
  return fs::path(value);
}

// The value of a user-dirs.dirs line: in double quotes, with backslash escapes.
std::optional<fs::path> userDirValue(std::string_view raw, const fs::path& home) {
  // Both quotes are required; inside, each backslash is dropped and the character after it kept as
  // is.
  raw = text::trim(raw);
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return std::nullopt;
  raw = raw.substr(1, raw.size() - 2);
  std::string value;
  for (size_t i = 0; i < raw.size(); ++i) {
    // A backslash that is the last character has nothing to escape and is kept literally.
    if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
    value += raw[i];
  }
  return expandUserDir(value, home);
}

// XDG_{key}_DIR from the environment, else from user-dirs.dirs.
std::optional<fs::path> userDir(const EnvLookup& env, const fs::path& home, const fs::path& config,
                                const std::string& key) {
  // The environment variable wins only when it expands to a usable folder; otherwise the file is
  // read, and a missing file or key yields absent.
  const std::string var = "XDG_" + key + "_DIR";
  if (auto value = env(var)) {
    if (auto path = expandUserDir(*value, home)) return path;
  }
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  std::optional<fs::path> found;
  while (std::getline(in, line)) {
    const std::string_view l = text::trim(line);
    if (l.empty() || l.front() == '#') continue;
    const size_t eq = l.find('=');
    if (eq == std::string_view::npos || text::trim(l.substr(0, eq)) != var) continue;
    found = userDirValue(l.substr(eq + 1), home);  // the last assignment wins, as in a shell
  }
  return found;
}

// An XDG base folder from its variable when absolute, else the given default under home.
fs::path xdgBase(const EnvLookup& env, std::string_view var, const fs::path& fallback) {
  return absoluteVar(env, var).value_or(fallback);
}

// The components of a normalised absolute path, without the empty one a
// trailing slash leaves.
std::vector<std::string> componentsOf(const fs::path& path) {
  std::vector<std::string> out;
  for (const auto& part : path.lexically_normal()) {
    std::string s = part.string();
    if (!s.empty()) out.push_back(std::move(s));
  }
  return out;
}

// Matches tail components against the path's remaining ones: "*" takes exactly one, "**" any
// number of them by trying every split point, but a trailing "**" needs at least one, so it never
// matches the base folder itself.
bool matchTail(const std::vector<std::string>& tail, size_t t, const std::vector<std::string>& rest, size_t r) {
  if (t == tail.size()) return r == rest.size();
  if (tail[t] == "**") {
    if (t + 1 == tail.size()) return r < rest.size();
    for (size_t k = r; k <= rest.size(); ++k) {
      if (matchTail(tail, t + 1, rest, k)) return true;
    }
    return false;
  }
  if (r == rest.size()) return false;
  if (tail[t] != "*" && tail[t] != rest[r]) return false;
  return matchTail(tail, t + 1, rest, r + 1);
}

// The base's components must be a prefix of the path's; the tail then has to match what is left.
bool matches(const fs::path& base, const std::vector<std::string>& tail, const fs::path& path) {
  const std::vector<std::string> b = componentsOf(base);
  const std::vector<std::string> p = componentsOf(path);
  if (p.size() < b.size() || !std::equal(b.begin(), b.end(), p.begin())) return false;
  const std::vector<std::string> rest(p.begin() + static_cast<std::ptrdiff_t>(b.size()), p.end());
  return matchTail(tail, 0, rest, 0);
}

// A single path level: not empty, not "." or "..", no slash.
bool isSingleLevel(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// A hidden name from twelve random hex digits; 16 divides the generator's range, so each digit is
// uniform.
std::string temporaryName() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device random;
  std::string name = ".calvero-";
  for (int i = 0; i < 12; ++i) name += kHex[random() % 16];
  return name + ".part";
}

// Loops over partial writes and retries on EINTR, then fsyncs so the data is on disk before the
// caller renames the file.
Status writeAll(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return systemError("cannot write the file", errno);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return systemError("cannot write the file", errno);
  return Ok{};
}

// Runs a program (looked up on PATH) with its arguments as given, never
// through a shell, with no input and its output discarded; true when it ran
// and exited with 0.
bool runQuietly(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Reads the variable at each call, not once, and copies the value out.
EnvLookup processEnvironment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  };
}

// app_data and app_local_data name the same folder, and app_log sits under it; each user folder
// falls back to a fixed name under home when XDG gives none.
Result<UserFolders> userFolders(const EnvLookup& env) {
  auto home = homeFolder(env);
  if (!home) return makeError(ErrorCode::kUnavailable, "cannot determine the home folder");
  UserFolders f;
  f.home = *home;
  const fs::path config = xdgBase(env, "XDG_CONFIG_HOME", f.home / ".config");
  const fs::path data = xdgBase(env, "XDG_DATA_HOME", f.home / ".local" / "share");
  const fs::path cache = xdgBase(env, "XDG_CACHE_HOME", f.home / ".cache");
  f.documents = userDir(env, f.home, config, "DOCUMENTS").value_or(f.home / "Documents");
  f.downloads = userDir(env, f.home, config, "DOWNLOAD").value_or(f.home / "Downloads");
  f.desktop = userDir(env, f.home, config, "DESKTOP").value_or(f.home / "Desktop");
  f.app_config = config / build::kAppId;
  f.app_data = data / build::kAppId;
  f.app_local_data = data / build::kAppId;
  f.app_cache = cache / build::kAppId;
  f.app_log = f.app_local_data / "logs";
  return f;
}

// Creates the product-named folder under documents when it is missing; creating an existing one is
// not an error.
Result<fs::path> deliverablesDir(const UserFolders& folders) {
  const fs::path dir = folders.documents / kProductName;
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) return makeError(ErrorCode::kUnavailable, "cannot create " + dir.string() + ": " + error.message());
  return dir;
}

// Same, for the folders userFolders finds with no argument.
Result<fs::path> deliverablesDir() {
  auto folders = userFolders();
  if (!folders) return folders.error();
  return deliverablesDir(*folders);
}

// Application folders allow themselves (empty tail) and everything beneath; the user folders and
// home allow only what lies beneath them, so home itself can never be replaced.
FileScope FileScope::standard(const UserFolders& f) {
  FileScope scope;
  for (const fs::path* own : {&f.app_config, &f.app_data, &f.app_local_data, &f.app_cache, &f.app_log}) {
    scope.allow(*own, "");
    scope.allow(*own, "**");
  }
  for (const fs::path* user : {&f.documents, &f.downloads, &f.desktop, &f.home}) scope.allow(*user, "**");
  return scope;
}

// A relative base is ignored; the resolved base follows symlinks and falls back to the lexical one
// when resolution fails. Empty tail parts are dropped, so "" gives an empty tail that matches only
// the base.
void FileScope::allow(const fs::path& base, std::string_view tail) {
  if (!base.is_absolute()) return;
  Pattern pattern;
  pattern.base = base.lexically_normal();
  std::error_code error;
  pattern.resolved = fs::weakly_canonical(pattern.base, error);
  if (error) pattern.resolved = pattern.base;
  for (std::string_view part : text::split(tail, '/')) {
    if (!part.empty()) pattern.tail.emplace_back(part);
  }
  patterns_.push_back(std::move(pattern));
}

// The lexical check stops ".." from escaping, the resolved check stops a symlink from pointing
// outside; a path passes only when each finds some pattern, and a resolution error refuses it.
bool FileScope::allows(const fs::path& path) const {
  if (!path.is_absolute() || path.string().find('\0') != std::string::npos) return false;
  const fs::path normal = path.lexically_normal();
  std::error_code error;
  const fs::path resolved = fs::weakly_canonical(normal, error);
  if (error) return false;
  bool lexical_ok = false;
  bool resolved_ok = false;
  for (const Pattern& p : patterns_) {
    lexical_ok = lexical_ok || matches(p.base, p.tail, normal);
    resolved_ok = resolved_ok || matches(p.resolved, p.tail, resolved);
  }
  return lexical_ok && resolved_ok;
}

Status FileScope::check(const fs::path& path) const {
  if (!allows(path)) return refused(path);
  return Ok{};
}

// Only the final folder is checked against the scope before create_directories makes it and any
// missing parents.
Status makeFolders(const FileScope& scope, const fs::path& folder) {
  if (Status s = scope.check(folder); !s) return s;
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return makeError(ErrorCode::kUnavailable, "cannot create " + folder.string() + ": " + error.message());
  return Ok{};
}

// Owner read and write only.
constexpr mode_t kDeliverableMode = 0600;

Status writeFileReplacing(const FileScope& scope, const fs::path& path, std::span<const uint8_t> bytes) {
  return writeFileReplacingWith(scope, path, [&](int fd) { return writeAll(fd, bytes); });
}

// The parent must already exist for canonical to succeed. The temporary file is opened relative to
// the folder's descriptor with O_EXCL and O_NOFOLLOW, so an existing file or symlink of that name
// is never written through; a name clash is retried up to 8 times, and any other error stops.
Status writeFileReplacingWith(const FileScope& scope, const fs::path& path, const FileWriter& write) {
  if (Status s = scope.check(path); !s) return s;
  const fs::path normal = path.lexically_normal();
  const std::string name = normal.filename().string();
  if (!isSingleLevel(name)) return refused(path);
  std::error_code error;
  const fs::path folder = fs::canonical(normal.parent_path(), error);
  if (error) return makeError(ErrorCode::kUnavailable, "cannot write " + path.string() + ": " + error.message());

  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return systemError("cannot open " + folder.string(), errno);
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temporary = temporaryName();
    // Deliverables are client files, as confidential as the workspace
    // store: readable and writable by the user alone (0600), whatever the
    // umask would allow.
    fd = ::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  kDeliverableMode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    // errno is saved before close can overwrite it.
    const int e = errno;
    ::close(dir);
    return systemError("cannot write " + path.string(), e);
  }
  // Each later step runs only when all earlier ones succeeded, and a close error replaces the
  // result only when nothing failed before, so the first error is the one reported.
  Status written = write(fd);
  if (written && ::fdatasync(fd) != 0) written = systemError("cannot write " + path.string(), errno);
  if (::close(fd) != 0 && written) written = systemError("cannot write " + path.string(), errno);
  // renameat replaces the target in one step, so readers see the old content or the new, never a
  // partial file; on failure the temporary file is removed.
  if (written && ::renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) {
    written = systemError("cannot write " + path.string(), errno);
  }
  if (!written) {
    ::unlinkat(dir, temporary.c_str(), 0);
  } else {
    ::fsync(dir);  // make the new name itself durable
  }
  ::close(dir);
  return written;
}

Result<fs::path> deliverFile(const FileScope& scope, const fs::path& folder, std::string_view file_name,
                             std::span<const uint8_t> bytes, const std::optional<std::string>& subfolder,
                             bool reveal) {
  return deliverFileWith(scope, folder, file_name, [&](int fd) { return writeAll(fd, bytes); }, subfolder, reveal);
}

// Both names are validated before any path is built, so neither can add a level or climb out of
// folder.
Result<fs::path> deliverFileWith(const FileScope& scope, const fs::path& folder, std::string_view file_name,
                                 const FileWriter& write, const std::optional<std::string>& subfolder,
                                 bool reveal) {
  if (!isSingleLevel(file_name)) {
    return makeError(ErrorCode::kInvalidArgument, "not a file name: \"" + std::string(file_name) + "\"");
  }
  fs::path target = folder;
  if (subfolder) {
    if (!isSingleLevel(*subfolder)) {
      return makeError(ErrorCode::kInvalidArgument, "not a folder name: \"" + *subfolder + "\"");
    }
    target /= *subfolder;
  }
  // A failed folder creation is held, not returned, and the write is still attempted.
  const Status made = makeFolders(scope, target);
  const fs::path path = target / fs::path(std::string(file_name));
  if (Status s = writeFileReplacingWith(scope, path, write); !s) {
    // When the folder could not be made, that is the cause to name ("cannot
    // create …/CV-2026-0019: Read-only file system"), not the missing folder
    // the write then ran into.
    return made ? s.error() : made.error();
  }
  // The file manager is asked to show the file only after the write succeeded.
  if (reveal) revealInFileManager(path);
  return path;
}

// Every byte outside letters, digits, '-', '.', '_', '~' and '/' becomes %XX with uppercase hex, a
// space giving %20 and each byte of a multi-byte UTF-8 character its own triple.
std::string fileUri(const fs::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (char c : path.string()) {
    const auto u = static_cast<unsigned char>(c);
    if (text::isAsciiLetter(u) || text::isAsciiDigit(u) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[u >> 4];
      uri += kHex[u & 0x0F];
    }
  }
  return uri;
}

// Runs in a detached thread with copied strings, so the caller never waits on D-Bus; it tries
// gdbus, then dbus-send, each with a five-second timeout, and as a last resort opens the
// containing folder with xdg-open.
void revealInFileManager(const fs::path& file) {
  const std::string uri = fileUri(file);
  const std::string folder = file.parent_path().string();
  std::thread([uri, folder] {
    if (runQuietly({"gdbus", "call", "--session", "--timeout", "5", "--dest", "org.freedesktop.FileManager1",
                    "--object-path", "/org/freedesktop/FileManager1", "--method",
                    "org.freedesktop.FileManager1.ShowItems", "['" + uri + "']", "''"})) {
      return;
    }
    if (runQuietly({"dbus-send", "--session", "--print-reply", "--reply-timeout=5000",
                    "--dest=org.freedesktop.FileManager1", "--type=method_call", "/org/freedesktop/FileManager1",
                    "org.freedesktop.FileManager1.ShowItems", "array:string:" + uri, "string:"})) {
      return;
    }
    runQuietly({"xdg-open", folder});
  }).detach();
}

// Milliseconds are truncated to whole seconds and turned into local calendar fields, with the year
// counted from 0 and the month from 1; a leap second 60 is clamped to 59 so the value stays inside
// an ordinary minute.
ZipTimestamp localZipTimestamp(int64_t utc_ms) {
  const std::time_t seconds = static_cast<std::time_t>(utc_ms / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  return ZipTimestamp{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                      local.tm_hour,        local.tm_min,     local.tm_sec == 60 ? 59 : local.tm_sec};
}

}  // namespace calvero
