// Browser mode's request handling: the embedded interface and the command
// table behind POST /rpc/{command}, as plain request and response values so
// that the rules can be tested without a socket (browser_server.h puts it on
// the loopback interface).
//
// The rules that keep it safe on a shared machine:
//   - every request whose Host header is not exactly 127.0.0.1:{port} or
//     localhost:{port} is refused (a hostile page that rebinds its own name to
//     127.0.0.1 sends its own name);
//   - every command request must carry the per-run token in X-Calvero-Token;
//     the interface's files need none;
//   - no CORS header is ever sent, so no other origin can read an answer;
//   - a body is read only after admit() has passed the request line and
//     headers: the Host and the token are checked first, and the body must
//     come with a Content-Length of at most `max_body` bytes, uncompressed.
//
// A command request is POST /rpc/{command}. Its JSON body is the arguments;
// a body of type application/octet-stream is the command's payload, with the
// arguments as percent-encoded JSON in X-Calvero-Args. A JSON result answers
// 200 application/json; a byte result answers with its media type, the
// header "X-Calvero-Result: bytes" and, when it has a file name, a
// Content-Disposition attachment. A failed command answers 400 and an
// unknown one 404, both with {"error": message}.
//
// Thread behaviour: handle() is const and may run on several threads at once
// as long as the command function may.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.h"
#include "assets/asset_table.h"
#include "core/base/result.h"

namespace calvero::server {

using CommandFunction = std::function<Result<CommandOutput>(std::string_view, const CommandInput&)>;

// Header names compare without regard to case, as HTTP requires.
struct HeaderNameLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using Headers = std::multimap<std::string, std::string, HeaderNameLess>;

struct HttpRequest {
  std::string method;  // "GET", "POST", …
  std::string path;    // decoded, without the query
  Headers headers;
  std::string body;
};

struct HttpResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  // Sent instead of `body` when set, read a piece at a time: an export too
  // large to hold in memory.
  std::shared_ptr<const SpooledFile> body_file;
  std::vector<std::pair<std::string, std::string>> headers;  // beside Content-Type
};

// The largest request body taken in. The largest real one is a call's
// recording: 512 MiB holds some nine hours of telephone-quality audio, or
// fifty minutes of CD-quality WAV.
inline constexpr size_t kMaxBodyBytes = size_t{512} << 20;

struct GatewayOptions {
  CommandFunction invoke;
  std::set<std::string, std::less<>> command_names;
  std::string token;
  int port = 0;
  std::span<const assets::AssetEntry> assets;
  size_t max_body = kMaxBodyBytes;
};

class Gateway {
 public:
  explicit Gateway(GatewayOptions options);

  // Judges a request by its request line and headers alone (`head.body` is
  // not looked at), before its body is read: the answer that refuses it, or
  // nothing when its body may be read and the request handled.
  std::optional<HttpResponse> admit(const HttpRequest& head) const;

  HttpResponse handle(HttpRequest request) const;

 private:
  // The refusal every request gets whatever its body: another Host, a method
  // the path does not take, a command without the token.
  std::optional<HttpResponse> refusal(const HttpRequest& request) const;
  HttpResponse handleCommand(HttpRequest request, std::string_view command) const;
  HttpResponse handleAsset(const HttpRequest& request) const;
  bool hostAllowed(const HttpRequest& request) const;
  bool tokenValid(const HttpRequest& request) const;

  GatewayOptions options_;
};

// The Content-Disposition value of a download: an ASCII file name for old
// clients and the exact UTF-8 one.
std::string attachmentDisposition(std::string_view file_name);

}  // namespace calvero::server
