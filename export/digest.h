// Digests of exported files: the SHA-256 each manifest lists for every file
// of a bundle. Pure and thread-safe.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/base/result.h"
#include "export/bytes.h"

namespace calvero {

// SHA-256 of the bytes as 64 lower-case hexadecimal digits. Fails only when
// the crypto library cannot provide the digest (a broken installation).
Result<std::string> sha256Hex(std::span<const uint8_t> bytes);
inline Result<std::string> sha256Hex(std::string_view bytes) { return sha256Hex(asBytes(bytes)); }

}  // namespace calvero
