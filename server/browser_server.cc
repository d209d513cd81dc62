#include "server/browser_server.h"

#include <httplib.h>

#include <cstdio>
#include <exception>
#include <fstream>

namespace calvero::server {
namespace {

// The largest request body taken in: a recording or a document to attach.
constexpr size_t kMaxBody = size_t{1} << 30;

HttpRequest toRequest(const httplib::Request& in) {
  HttpRequest out;
  out.method = in.method;
  out.path = in.path;
  out.body = in.body;
  for (const auto& [name, value] : in.headers) out.headers.emplace(name, value);
  return out;
}

void fromResponse(const HttpResponse& in, httplib::Response& out) {
  out.status = in.status;
  for (const auto& [name, value] : in.headers) out.set_header(name, value);
  out.set_content(in.body, in.content_type);
}

}  // namespace

Result<std::string> randomToken() {
  std::ifstream random("/dev/urandom", std::ios::binary);
  unsigned char bytes[16];
  if (!random.read(reinterpret_cast<char*>(bytes), sizeof bytes)) {
    return makeError(ErrorCode::kUnavailable, "cannot read /dev/urandom for the token of this run");
  }
  std::string token;
  for (const unsigned char b : bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", b);
    token += hex;
  }
  return token;
}

BrowserServer::BrowserServer(GatewayOptions options)
    : options_(std::move(options)), http_(std::make_unique<httplib::Server>()) {}

BrowserServer::~BrowserServer() = default;

Result<int> BrowserServer::bind(int port) {
  const int bound = port == 0 ? http_->bind_to_any_port("127.0.0.1")
                              : (http_->bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) {
    return makeError(ErrorCode::kUnavailable,
                     "cannot listen on 127.0.0.1:" + std::to_string(port) + " (is the port in use?)");
  }
  options_.port = bound;
  gateway_ = std::make_unique<Gateway>(options_);
  const Gateway* gateway = gateway_.get();
  const auto handler = [gateway](const httplib::Request& request, httplib::Response& response) {
    // A bug must not end the server or travel in a header: answer 500.
    try {
      fromResponse(gateway->handle(toRequest(request)), response);
    } catch (const std::exception&) {
      response.status = 500;
      response.set_content(R"({"error":"internal error"})", "application/json; charset=utf-8");
    }
  };
  http_->set_payload_max_length(kMaxBody);
  http_->Get(".*", handler);
  http_->Post(".*", handler);
  http_->Put(".*", handler);
  http_->Patch(".*", handler);
  http_->Delete(".*", handler);
  http_->Options(".*", handler);
  return bound;
}

std::string BrowserServer::address() const {
  return "http://127.0.0.1:" + std::to_string(options_.port) + "/?token=" + options_.token;
}

Status BrowserServer::run() {
  if (!gateway_) return makeError(ErrorCode::kInternal, "the server is not bound");
  if (!http_->listen_after_bind()) {
    return makeError(ErrorCode::kUnavailable, "the server stopped unexpectedly");
  }
  return Ok{};
}

void BrowserServer::stop() { http_->stop(); }

}  // namespace calvero::server
