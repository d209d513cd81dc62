// This computer's own settings, kept in "settings.json" in the data folder
// and never in a workspace: the address of the firm's shared store that this
// computer works in (without its password, which stays in the keyring,
// ~/.pgpass or PGPASSWORD), and the name of the person who uses it, which
// goes on every resolution, timeline entry and export made here.
//
// The file is written whole (a new file renamed over the old one) and is
// readable by the user only. A file that is missing gives the defaults; one
// that cannot be read is an error rather than a silent reset.
//
// Thread behaviour: plain functions on a file; callers serialise writes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace calvero {

// Who did it, when this computer was never told.
inline constexpr std::string_view kDefaultUserName = "Attorney";

// The keyring entry of the shared store's password (CredentialStore), beside
// the workspaces' intake line secrets.
inline constexpr std::string_view kSharedStorePasswordEntry = "shared-store";

struct ComputerSettings {
  std::string storeAddress;  // "" for this computer's own store
  // Whether the keyring holds the store's password (kSharedStorePasswordEntry).
  bool storePasswordKept = false;
  std::string userName = std::string(kDefaultUserName);
};

// The settings file's path: "{data folder}/settings.json".
std::filesystem::path computerSettingsPath(const std::filesystem::path& data_dir);

Result<ComputerSettings> loadComputerSettings(const std::filesystem::path& data_dir);
// Refuses (kInvalidArgument) an address that holds a password: a password
// is never kept in the clear.
Status saveComputerSettings(const std::filesystem::path& data_dir, const ComputerSettings& settings);

// The name as kept: trimmed, at most 80 characters, the default when blank.
std::string normalizedUserName(std::string_view typed);

}  // namespace calvero
