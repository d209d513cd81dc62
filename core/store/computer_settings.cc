#include "core/store/computer_settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/base/text.h"
#include "core/records/json.h"
#include "core/store/store_address.h"

namespace calvero {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxNameCodePoints = 80;
constexpr size_t kMaxFileBytes = 64 * 1024;

Error unreadable(const fs::path& path, std::string_view why) {
  return makeError(ErrorCode::kDataLoss, "This computer's settings in " + path.string() + " cannot be read: " +
                                             std::string(why));
}

Error unwritable(const fs::path& path, std::string_view why) {
  return makeError(ErrorCode::kUnavailable,
                   "This computer's settings cannot be saved in " + path.string() + ": " + std::string(why));
}

}  // namespace

fs::path computerSettingsPath(const fs::path& data_dir) { return data_dir / "settings.json"; }

std::string normalizedUserName(std::string_view typed) {
  std::string name = text::sanitizeUtf8(text::trim(typed));
  if (name.empty()) return std::string(kDefaultUserName);
  if (text::codePointCount(name) > kMaxNameCodePoints) {
    // Cut at a code point boundary.
    size_t points = 0;
    size_t at = 0;
    while (at < name.size() && points < kMaxNameCodePoints) {
      ++at;
      while (at < name.size() && (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80) ++at;
      ++points;
    }
    name.resize(at);
  }
  return name;
}

Result<ComputerSettings> loadComputerSettings(const fs::path& data_dir) {
  const fs::path path = computerSettingsPath(data_dir);
  ComputerSettings settings;
  std::error_code ec;
  if (!fs::exists(path, ec)) return settings;
  std::ifstream in(path, std::ios::binary);
  if (!in) return unreadable(path, "it cannot be opened");
  std::string bytes;
  bytes.reserve(4096);
  char buffer[4096];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.append(buffer, static_cast<size_t>(in.gcount()));
    if (bytes.size() > kMaxFileBytes) return unreadable(path, "it is far larger than settings are");
  }
  auto json = parseJson(bytes);
  if (!json || !json->is_object()) return unreadable(path, "it is not a JSON object");
  if (const auto it = json->find("storeAddress"); it != json->end() && it->is_string()) {
    auto address = checkStoreAddress(it->get<std::string>());
    if (!address) return unreadable(path, address.error().message);
    settings.storeAddress = *address;
  }
  if (const auto it = json->find("storePasswordKept"); it != json->end() && it->is_boolean()) {
    settings.storePasswordKept = it->get<bool>() && !settings.storeAddress.empty();
  }
  if (const auto it = json->find("userName"); it != json->end() && it->is_string()) {
    settings.userName = normalizedUserName(it->get<std::string>());
  }
  return settings;
}

Status saveComputerSettings(const fs::path& data_dir, const ComputerSettings& settings) {
  auto address = checkStoreAddress(settings.storeAddress);
  if (!address) return address.error();
  if (addressHasPassword(*address)) {
    return makeError(ErrorCode::kInvalidArgument,
                     "Leave the password out of the address: enter it as the password, where it is kept in the "
                     "system keyring, or in ~/.pgpass");
  }
  const fs::path path = computerSettingsPath(data_dir);
  std::error_code ec;
  if (fs::create_directories(data_dir, ec)) {
    fs::permissions(data_dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  }
  if (ec) return unwritable(path, ec.message());
  Json out = Json::object();
  if (!address->empty()) {
    out["storeAddress"] = *address;
    if (settings.storePasswordKept) out["storePasswordKept"] = true;
  }
  out["userName"] = normalizedUserName(settings.userName);
  const std::string text = stringify(out, 2) + "\n";
  const fs::path temporary = path.string() + ".new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return unwritable(path, std::generic_category().message(errno));
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                       ::fsync(fd) == 0;
  const int saved_errno = errno;
  ::close(fd);
  if (!written) {
    fs::remove(temporary, ec);
    return unwritable(path, std::generic_category().message(saved_errno));
  }
  fs::rename(temporary, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return unwritable(path, ec.message());
  }
  return Ok{};
}

}  // namespace calvero
