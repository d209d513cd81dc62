// Where Calvero keeps its workspaces and settings on this computer.
//
// The data folder is CALVERO_DATA_DIR when that is set (tests use it), else
// "org.veltrix.calvero" (the application identifier) inside the XDG data
// folder: $XDG_DATA_HOME, or ~/.local/share when that is unset or not an
// absolute path. Reads the environment; call it from the front doors, never
// from the core.
#pragma once

#include <filesystem>

#include "core/base/result.h"

namespace calvero {

// The data folder, or kUnavailable when neither CALVERO_DATA_DIR,
// XDG_DATA_HOME nor HOME says where it is. The folder need not exist yet.
Result<std::filesystem::path> defaultDataDir();

}  // namespace calvero
