/*
 * Implements HttpClient on libcurl: each get() creates its own easy handle and header list,
 * applies the options' limits, and collects the body through appendBody into a BodySink. After
 * curl_easy_perform, the sink's flag and the libcurl result code become kUnavailable errors, and
 * any completed exchange becomes an HttpResponse, whatever its status.
 */
#include "net/http_client.h"

#include <curl/curl.h>

#include <exception>
#include <mutex>

#include "build_config.h"

namespace calvero {
namespace {

// Collects one reply's body for appendBody; too_large records that the size limit, not the
// network, ended the transfer.
struct BodySink {
  std::string body;
  size_t limit = 0;
  bool too_large = false;
};

// Called by libcurl (C code): must not throw.
size_t appendBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const size_t bytes = size * count;
  // The check runs before appending, so a body exactly at the limit is kept: with a 32 MB limit
  // and 10 bytes short of it stored, a 16-byte chunk is refused whole.
  if (sink->body.size() + bytes > sink->limit) {
    sink->too_large = true;
    return 0;  // makes libcurl abandon the transfer
  }
  try {
    sink->body.append(data, bytes);
  } catch (const std::exception&) {
    // An allocation failure also stops the transfer, but without too_large, so get() reports it as
    // a failed connection.
    return 0;
  }
  return bytes;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

class CurlHttpClient final : public HttpClient {
 public:
  // curl_global_init runs once per process, on the first client constructed, before any easy
  // handle exists.
  explicit CurlHttpClient(HttpClientOptions options) : options_(options) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }

  Result<HttpResponse> get(const std::string& url, const HttpHeaders& headers) override {
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return makeError(ErrorCode::kInternal, "cannot start an HTTP request");
    std::unique_ptr<curl_slist, HeaderListDeleter> list;
    for (const auto& [name, value] : headers) {
      const std::string line = name + ": " + value;
      curl_slist* grown = curl_slist_append(list.get(), line.c_str());
      if (!grown) return makeError(ErrorCode::kInternal, "cannot start an HTTP request");
      (void)list.release();
      list.reset(grown);
    }
    BodySink sink;
    sink.limit = options_.max_body_bytes;
    const std::string agent = std::string("Calvero/") + build::kVersion;
    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    // The list, agent and sink all outlive curl_easy_perform because they live until get()
    // returns.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // safe off the main thread
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options_.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total_timeout.count()));
    // A declared length above the limit is refused before any body is read;
    // the write callback catches bodies that do not declare one.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(options_.max_body_bytes));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);

    const CURLcode code = curl_easy_perform(h);
    // Checked before the result code: a refused chunk makes curl_easy_perform fail with a write
    // error, which would otherwise read as a connection failure.
    if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED) {
      return makeError(ErrorCode::kUnavailable, "The reply is larger than " +
                                                    std::to_string(options_.max_body_bytes) +
                                                    " bytes and was not read.");
    }
    if (code == CURLE_OPERATION_TIMEDOUT) {
      return makeError(ErrorCode::kUnavailable, "No answer came in time; try again later.");
    }
    if (code != CURLE_OK) {
      // The address, not the request: neither headers nor secrets are named.
      return makeError(ErrorCode::kUnavailable, std::string("The connection failed: ") +
                                                    curl_easy_strerror(code) + ".");
    }
    HttpResponse response;
    // status stays 0 when libcurl has no response code to give.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(sink.body);
    return response;
  }

 private:
  HttpClientOptions options_;
};

}  // namespace

std::unique_ptr<HttpClient> makeCurlHttpClient(HttpClientOptions options) {
  return std::make_unique<CurlHttpClient>(options);
}

}  // namespace calvero
