/*
 * Computes SHA-256 through OpenSSL's EVP interface, either in one call over a buffer or piece by
 * piece through a Sha256 whose private State owns an EVP_MD_CTX. create allocates and initialises
 * the context, update feeds it bytes, and finishHex finalises it and frees the state, so any later
 * call fails because state_ is null. Every OpenSSL failure is reported as the same internal error,
 * and both paths format the digest through hexOf.
 */
#include "export/digest.h"

#include <openssl/evp.h>

namespace calvero {
namespace {

Error unavailable() { return makeError(ErrorCode::kInternal, "SHA-256 is not available"); }

// Each byte becomes two lower-case digits, high nibble first, so 0x3C gives "3c". SHA-256 gives 32
// bytes and so 64 digits.
std::string hexOf(const unsigned char* digest, unsigned int length) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0x0F]);
  }
  return hex;
}

}  // namespace

Result<std::string> sha256Hex(std::span<const uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    return unavailable();
  }
  return hexOf(digest, length);
}

struct Sha256::State {
  // The deleter frees the context whenever the unique_ptr is destroyed, including for a Sha256
  // dropped before it is finished.
  struct Free {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> ctx;
};

// These members are defined here, where State is complete, because unique_ptr's destructor needs
// the full type. A moved-from Sha256 has a null state_, so its update and finishHex fail.
Sha256::Sha256(std::unique_ptr<State> state) : state_(std::move(state)) {}
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

Result<Sha256> Sha256::create() {
  auto state = std::make_unique<State>();
  state->ctx.reset(EVP_MD_CTX_new());
  if (!state->ctx || EVP_DigestInit_ex(state->ctx.get(), EVP_sha256(), nullptr) != 1) return unavailable();
  return Sha256(std::move(state));
}

Status Sha256::update(std::span<const uint8_t> bytes) {
  if (!state_ || EVP_DigestUpdate(state_->ctx.get(), bytes.data(), bytes.size()) != 1) return unavailable();
  return Ok{};
}

Result<std::string> Sha256::finishHex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!state_ || EVP_DigestFinal_ex(state_->ctx.get(), digest, &length) != 1) return unavailable();
  // Freeing the context here is what leaves the object spent.
  state_.reset();
  return hexOf(digest, length);
}

}  // namespace calvero
