#include "core/store/data_dir.h"

#include <cstdlib>
#include <string_view>

#include "build_config.h"

namespace calvero {
namespace {

std::string_view envValue(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

}  // namespace

Result<std::filesystem::path> defaultDataDir() {
  if (auto dir = envValue("CALVERO_DATA_DIR"); !dir.empty()) return std::filesystem::path(dir);
  // The XDG rules say a relative XDG_DATA_HOME is invalid and must be ignored.
  std::filesystem::path base;
  if (auto xdg = envValue("XDG_DATA_HOME"); !xdg.empty() && xdg.front() == '/') {
    base = xdg;
  } else if (auto home = envValue("HOME"); !home.empty()) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return makeError(ErrorCode::kUnavailable,
                     "Cannot find the data folder: neither XDG_DATA_HOME nor HOME is set");
  }
  return base / build::kAppId;
}

}  // namespace calvero
