#include "net/signing.h"

#include "core/base/text.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cassert>
#include <chrono>

namespace calvero {
namespace {

constexpr char kHexLower[] = "0123456789abcdef";
constexpr char kHexUpper[] = "0123456789ABCDEF";


int64_t currentUnixSecond() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string hmacSha256Hex(std::string_view key, std::string_view message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // An empty key still needs a valid pointer: OpenSSL treats a null key as
  // "reuse the previous one", which a one-shot call does not have.
  static const unsigned char kNoKey = 0;
  const void* key_bytes = key.empty() ? static_cast<const void*>(&kNoKey) : key.data();
  const unsigned char* done =
      HMAC(EVP_sha256(), key_bytes, static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length);
  // HMAC-SHA256 fails only when OpenSSL itself is broken.
  assert(done != nullptr && length == 32);
  (void)done;
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kHexLower[digest[i] >> 4]);
    hex.push_back(kHexLower[digest[i] & 0x0f]);
  }
  return hex;
}


std::string inboxPathAndQuery(std::string_view firm_key, std::string_view since) {
  return "/api/inbox?firm=" + text::percentEncode(firm_key) + "&since=" + text::percentEncode(since);
}

std::string signInboxRequest(std::string_view secret, std::string_view path_and_query,
                             std::optional<int64_t> t) {
  const std::string stamp = std::to_string(t ? *t : currentUnixSecond());
  std::string signed_text = stamp + ".";
  signed_text.append(path_and_query);
  return "t=" + stamp + ",v1=" + hmacSha256Hex(secret, signed_text);
}

}  // namespace calvero
