// Byte sequences built in memory by the document builders (PDF files, ZIP
// archives) and handed to whoever writes them out.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace calvero {

using Bytes = std::vector<uint8_t>;

// The bytes of a text, without copying.
inline std::span<const uint8_t> asBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace calvero
