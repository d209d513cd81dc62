// Digests of exported files: the SHA-256 each manifest lists for every file
// of a bundle, over bytes in memory or streamed in pieces (a bundle being
// checked is read one block at a time). Pure and thread-safe; one Sha256
// belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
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

// SHA-256 over bytes that arrive in pieces.
//
//   Result<Sha256> sha = Sha256::create();
//   sha->update(first); sha->update(second);
//   Result<std::string> hex = sha->finishHex();
class Sha256 {
 public:
  static Result<Sha256> create();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  ~Sha256();

  Status update(std::span<const uint8_t> bytes);
  // The digest of everything given, as 64 lower-case hexadecimal digits.
  // The object is spent afterwards.
  Result<std::string> finishHex();

 private:
  struct State;
  explicit Sha256(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace calvero
