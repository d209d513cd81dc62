#include "server/browser_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>

namespace calvero::server {
namespace {

using Clock = std::chrono::steady_clock;

// A connection's socket as the HTTP library reads and writes it, within the
// limits: the head (the request line and headers, up to the blank line that
// ends them) must arrive within head_time of connecting and within
// head_bytes; after it come at most max_body bytes, each read waiting at
// most idle_time. Every wait ends as soon as `stop_fd` becomes readable.
class BoundedSocketStream final : public httplib::Stream {
 public:
  BoundedSocketStream(int fd, const ConnectionLimits& limits, size_t max_body, int stop_fd)
      : fd_(fd),
        stop_fd_(stop_fd),
        limits_(limits),
        max_body_(max_body),
        head_deadline_(Clock::now() + limits.head_time) {}

  bool is_readable() const override { return available_ > 0 || wait(POLLIN); }
  bool is_writable() const override { return wait(POLLOUT); }

  ssize_t read(char* ptr, size_t size) override {
    if (available_ == 0) {
      if (!wait(POLLIN)) return -1;
      ssize_t got = 0;
      do {
        got = ::recv(fd_, buffer_, sizeof buffer_, 0);
      } while (got < 0 && errno == EINTR);
      if (got <= 0) return got;
      offset_ = 0;
      available_ = static_cast<size_t>(got);
    }
    size_t n = std::min(size, available_);
    if (in_head_) {
      // Hand out the head up to the end of its blank line, never past it.
      static constexpr char kEnd[] = "\r\n\r\n";
      for (size_t i = 0; i < n; ++i) {
        const char c = buffer_[offset_ + i];
        matched_ = c == kEnd[matched_] ? matched_ + 1 : (c == '\r' ? 1 : 0);
        if (matched_ == 4) {
          in_head_ = false;
          n = i + 1;
          break;
        }
      }
      head_bytes_ += n;
      if (head_bytes_ > limits_.head_bytes) return -1;
    } else {
      n = std::min(n, max_body_ - body_bytes_);
      if (n == 0) return -1;
      body_bytes_ += n;
    }
    std::memcpy(ptr, buffer_ + offset_, n);
    offset_ += n;
    available_ -= n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!wait(POLLOUT)) return -1;
    ssize_t sent = 0;
    do {
      sent = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { addressOf(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { addressOf(::getsockname, ip, port); }
  socket_t socket() const override { return fd_; }

 private:
  // Waits until the socket is ready for `events`: false when the time is up
  // (the head's deadline while it arrives, else idle_time) or the server
  // stops.
  bool wait(short events) const {
    for (;;) {
      long long timeout = limits_.idle_time.count();
      if (in_head_ && events == POLLIN) {
        timeout = std::chrono::duration_cast<std::chrono::milliseconds>(head_deadline_ - Clock::now()).count();
        if (timeout <= 0) return false;
      }
      pollfd fds[2] = {{fd_, events, 0}, {stop_fd_, POLLIN, 0}};
      const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(timeout, INT_MAX)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || fds[1].revents != 0) return false;
      return fds[0].revents != 0;
    }
  }

  template <typename Query>
  void addressOf(Query query, std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (query(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
      ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
      port = ntohs(v4->sin_port);
    } else if (address.ss_family == AF_INET6) {
      const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
      ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
      port = ntohs(v6->sin6_port);
    }
    ip = text;
  }

  const int fd_;
  const int stop_fd_;
  const ConnectionLimits limits_;
  const size_t max_body_;
  const Clock::time_point head_deadline_;
  bool in_head_ = true;
  int matched_ = 0;  // characters of the blank line's "\r\n\r\n" seen last
  size_t head_bytes_ = 0;
  size_t body_bytes_ = 0;
  char buffer_[4096];
  size_t offset_ = 0;
  size_t available_ = 0;
};

// The request's head as the gateway judges it, and the whole request. The
// library is done with the body once the handler runs (the request belongs
// to the connection's thread alone), so it is moved rather than copied: it
// may be hundreds of megabytes.
HttpRequest headOf(const httplib::Request& in) {
  HttpRequest out;
  out.method = in.method;
  out.path = in.path;
  for (const auto& [name, value] : in.headers) out.headers.emplace(name, value);
  return out;
}

HttpRequest toRequest(const httplib::Request& in) {
  HttpRequest out = headOf(in);
  out.body = std::move(const_cast<std::string&>(in.body));
  return out;
}

// The pieces a file body is sent in.
constexpr size_t kFilePiece = size_t{1} << 20;

void fromResponse(const HttpResponse& in, httplib::Response& out) {
  out.status = in.status;
  for (const auto& [name, value] : in.headers) out.set_header(name, value);
  if (in.body_file) {
    std::shared_ptr<const SpooledFile> file = in.body_file;
    out.set_content_provider(static_cast<size_t>(file->size()), in.content_type,
                             [file](size_t offset, size_t length, httplib::DataSink& sink) {
                               auto piece = file->read(offset, std::min(length, kFilePiece));
                               if (!piece || piece->empty()) return false;  // ends the connection
                               return sink.write(piece->data(), piece->size());
                             });
    return;
  }
  out.set_content(in.body, in.content_type);
}

}  // namespace

// The HTTP library's server with every connection read through a
// BoundedSocketStream, one request to a connection: once the answer is sent
// the connection closes, so whatever the client sent beyond an admitted
// request, such as the body of a refused one, is never read.
class BoundedHttpServer final : public httplib::Server {
 public:
  explicit BoundedHttpServer(ConnectionLimits limits)
      : limits_(limits), stop_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    new_task_queue = [workers = limits.workers] { return new httplib::ThreadPool(workers); };
  }
  ~BoundedHttpServer() override {
    if (stop_fd_ >= 0) ::close(stop_fd_);
  }

  void setMaxBody(size_t bytes) {
    max_body_ = bytes;
    set_payload_max_length(bytes);
  }

  // The library listens with a queue of 5 connections not yet accepted;
  // beyond that the system drops new ones, which then retry only after a
  // second. A burst of clients must not push a browser's request out, so
  // the queue is made as long as the system allows.
  bool lengthenQueue() { return ::listen(svr_sock_, SOMAXCONN) == 0; }

  // Stops accepting and wakes every connection that waits on its client.
  void stopAll() {
    const uint64_t one = 1;
    if (stop_fd_ >= 0) {
      while (::write(stop_fd_, &one, sizeof one) < 0 && errno == EINTR) {
      }
    }
    stop();
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    bool served = false;
    {
      BoundedSocketStream stream(sock, limits_, max_body_, stop_fd_);
      bool closed_by_client = false;
      served = process_request(stream, /*close_connection=*/true, closed_by_client, nullptr);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
  }

  const ConnectionLimits limits_;
  const int stop_fd_;
  size_t max_body_ = kMaxBodyBytes;
};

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

BrowserServer::BrowserServer(GatewayOptions options, ConnectionLimits limits)
    : options_(std::move(options)), http_(std::make_unique<BoundedHttpServer>(limits)) {}

BrowserServer::~BrowserServer() = default;

Result<int> BrowserServer::bind(int port) {
  const int bound = port == 0 ? http_->bind_to_any_port("127.0.0.1")
                              : (http_->bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) {
    return makeError(ErrorCode::kUnavailable,
                     "cannot listen on 127.0.0.1:" + std::to_string(port) + " (is the port in use?)");
  }
  if (!http_->lengthenQueue()) {
    return makeError(ErrorCode::kUnavailable, "cannot listen on 127.0.0.1:" + std::to_string(bound));
  }
  options_.port = bound;
  gateway_ = std::make_unique<Gateway>(options_);
  const Gateway* gateway = gateway_.get();
  // Judged from the request line and headers before the body is read; a
  // client that asks to send its body only when told to continue is told
  // the refusal instead.
  const auto refuse = [gateway](const httplib::Request& request, httplib::Response& response) {
    const auto refusal = gateway->admit(headOf(request));
    if (refusal) fromResponse(*refusal, response);
    return refusal.has_value();
  };
  http_->set_pre_routing_handler([refuse](const httplib::Request& request, httplib::Response& response) {
    return refuse(request, response) ? httplib::Server::HandlerResponse::Handled
                                     : httplib::Server::HandlerResponse::Unhandled;
  });
  http_->set_expect_100_continue_handler([refuse](const httplib::Request& request, httplib::Response& response) {
    return refuse(request, response) ? response.status : 100;
  });
  const auto handler = [gateway](const httplib::Request& request, httplib::Response& response) {
    // A bug must not end the server or travel in a header: answer 500.
    try {
      fromResponse(gateway->handle(toRequest(request)), response);
    } catch (const std::exception&) {
      response.status = 500;
      response.set_content(R"({"error":"internal error"})", "application/json; charset=utf-8");
    }
  };
  http_->setMaxBody(options_.max_body);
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

void BrowserServer::stop() { http_->stopAll(); }

}  // namespace calvero::server
