// A fake intake line for tests: an HTTP server on 127.0.0.1 (a free port)
// that answers GET /api/inbox as the test says, but only to requests whose
// X-Calvero-Signature matches the secret, the expected Unix second and the
// request target exactly as it arrived; any other request gets 401.
//
// Test-only; header-only so that the tests of every layer can use it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>

#include "net/signing.h"

namespace calvero::fakes {

class FakeIntakeLine {
 public:
  FakeIntakeLine(std::string secret, int64_t unix_second)
      : secret_(std::move(secret)), second_(unix_second) {
    server_.Get("/api/inbox", [this](const httplib::Request& req, httplib::Response& res) {
      handle(req, res);
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  ~FakeIntakeLine() {
    release();
    server_.stop();
    thread_.join();
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Answer every request with this status and body.
  void reply(int status, std::string body) {
    std::lock_guard<std::mutex> hold(mutex_);
    stream_bytes_ = 0;
    status_ = status;
    body_ = std::move(body);
  }
  // Answer with a body of `bytes` bytes sent in chunks, without a length.
  void stream(size_t bytes) {
    std::lock_guard<std::mutex> hold(mutex_);
    stream_bytes_ = bytes;
  }
  // Hold every reply back until release() (or 20 s).
  void hold() {
    std::lock_guard<std::mutex> hold(mutex_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      held_ = false;
    }
    cv_.notify_all();
  }
  // Wait before each reply.
  void delay(std::chrono::milliseconds d) {
    std::lock_guard<std::mutex> hold(mutex_);
    delay_ = d;
  }
  // Blocks until `count` requests have arrived (or 20 s).
  bool waitForRequests(size_t count) {
    std::unique_lock<std::mutex> hold(mutex_);
    return cv_.wait_for(hold, std::chrono::seconds(20),
                        [&] { return targets_.size() >= count; });
  }

  // The request targets seen, path and query as they arrived.
  std::vector<std::string> targets() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return targets_;
  }
  int badSignatures() const { return bad_signatures_; }

 private:
  void handle(const httplib::Request& req, httplib::Response& res) {
    std::unique_lock<std::mutex> hold(mutex_);
    targets_.push_back(req.target);
    cv_.notify_all();
    const std::string expected = signInboxRequest(secret_, req.target, second_);
    if (req.get_header_value(std::string(kSignatureHeader)) != expected) {
      ++bad_signatures_;
      res.status = 401;
      return;
    }
    const auto delay = delay_;
    hold.unlock();
    std::this_thread::sleep_for(delay);
    hold.lock();
    cv_.wait_for(hold, std::chrono::seconds(20), [this] { return !held_; });
    if (stream_bytes_ > 0) {
      streamBody(res, stream_bytes_);
      return;
    }
    res.status = status_;
    res.set_content(body_, "application/json");
  }

  static void streamBody(httplib::Response& res, size_t total) {
    res.set_chunked_content_provider(
        "application/json", [total, sent = size_t{0}](size_t, httplib::DataSink& sink) mutable {
          if (sent >= total) {
            sink.done();
            return true;
          }
          const std::string chunk(size_t{1} << 20, ' ');
          sent += chunk.size();
          return sink.write(chunk.data(), chunk.size());
        });
  }

  const std::string secret_;
  const int64_t second_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool held_ = false;
  int status_ = 200;
  std::string body_ = R"({"intakes":[],"now":"2026-06-12T13:05:00.000Z"})";
  size_t stream_bytes_ = 0;
  std::chrono::milliseconds delay_{0};
  std::vector<std::string> targets_;
  std::atomic<int> bad_signatures_{0};
};

}  // namespace calvero::fakes
