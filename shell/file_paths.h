// The paths the page's file commands are given: an absolute path, or a
// "file:" URL naming one. A URL of any other scheme is refused with the
// interface's own words, "Must be a file URL."; which folders a path may
// reach is the file-system scope of export/delivery.h.
//
// Everything here is pure and thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace calvero::shell {

inline constexpr std::string_view kMustBeFileUrl = "Must be a file URL.";

// A plain path as it is (absolute or not: the scope refuses relative ones),
// or the path of a "file:" URL with its escapes decoded ("file:///a%20b",
// "file://localhost/a"). Fails for a file URL naming another host, a
// malformed escape, a NUL byte, and with "Must be a file URL." for a URL of
// any other scheme.
Result<std::filesystem::path> pathFromArgument(std::string_view text);

}  // namespace calvero::shell
