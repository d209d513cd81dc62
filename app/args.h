// Reading a command's JSON arguments, the same way for every front door:
// each reader names the argument in its one-line error.
#pragma once

#include <optional>
#include <string>

#include "core/base/result.h"
#include "core/records/records.h"

namespace calvero {

// A required text.
Result<std::string> textArg(const Json& args, const char* key);
// A text that may be absent (or null).
Result<std::optional<std::string>> optionalTextArg(const Json& args, const char* key);
// true or false, `fallback` when absent (or null).
Result<bool> flagArg(const Json& args, const char* key, bool fallback);
// "workspace": "firm" or "sample".
Result<std::string> workspaceArg(const Json& args);

}  // namespace calvero
