// The one HTTP client Calvero needs: a GET with a few request headers whose
// whole reply body is read into memory.
//
// HttpClient is a small interface so that the inbox pull can be run against
// any transport; makeCurlHttpClient is the real one, on libcurl:
//   - certificates and host names are always verified (the system's trust
//     store); only http and https are spoken; redirects are not followed
//     (a 3xx reply comes back as it is);
//   - connecting may take at most 15 s and the whole exchange at most 60 s by
//     default: generous for a slow line, but a dead service never leaves the
//     pull hanging;
//   - a reply body above the limit (32 MB by default) is abandoned as soon as
//     it is known to be too large, so a faulty service cannot exhaust memory.
// Failures to get a complete reply (no connection, a certificate or time-out
// failure, a body above the limit) are kUnavailable errors; a reply with any
// status, 401 and 500 included, is a value.
//
// Thread behaviour: a client holds only its options; get() may be called
// from several threads at once, each call on its own connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/base/result.h"

namespace calvero {

struct HttpResponse {
  long status = 0;
  std::string body;
};

// Header name and value, e.g. {"X-Calvero-Signature", "t=…,v1=…"}.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual Result<HttpResponse> get(const std::string& url, const HttpHeaders& headers) = 0;
};

struct HttpClientOptions {
  std::chrono::milliseconds connect_timeout{15'000};
  std::chrono::milliseconds total_timeout{60'000};
  size_t max_body_bytes = size_t{32} * 1024 * 1024;
};

std::unique_ptr<HttpClient> makeCurlHttpClient(HttpClientOptions options = {});

}  // namespace calvero
