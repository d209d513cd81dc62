// Signing of the intake line's inbox request.
//
// The intake line trusts a request when its "X-Calvero-Signature" header
// carries "t={t},v1={signature}": {t} the Unix second at which the request
// was made and {signature} the HMAC-SHA256, under the firm's signing secret,
// of "{t}." followed by the path and query exactly as they go out on the
// wire (already percent-encoded). Nothing else — not the origin, not the
// method — is signed, so the encoding below must be the one the request uses.
//
//   const std::string path = inboxPathAndQuery("acme", "1970-01-01T00:00:00.000Z");
//   // "/api/inbox?firm=acme&since=1970-01-01T00%3A00%3A00.000Z"
//   const std::string header = signInboxRequest(secret, path, 1781269500);
//   // "t=1781269500,v1=5c0f…"
//
// Thread behaviour: every function is pure and thread-safe, except that
// signInboxRequest without {t} reads the system clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace calvero {

// The request header that carries the signature.
inline constexpr std::string_view kSignatureHeader = "X-Calvero-Signature";

// The HMAC-SHA256 of `message` under `key` (both taken as their bytes),
// written as 64 lower-case hexadecimal digits.
std::string hmacSha256Hex(std::string_view key, std::string_view message);

// "/api/inbox?firm={firm key}&since={cursor}", both values percent-encoded.
std::string inboxPathAndQuery(std::string_view firm_key, std::string_view since);

// The header value "t={t},v1={signature}" for a request to `path_and_query`
// (from the first "/" of the path to the end of the query, as sent). {t}
// defaults to the current Unix second, rounded down.
std::string signInboxRequest(std::string_view secret, std::string_view path_and_query,
                             std::optional<int64_t> t = std::nullopt);

}  // namespace calvero
