// Browser mode on the loopback interface: an HTTP server on 127.0.0.1 that
// hands every request to a Gateway (gateway.h).
//
//   auto token = randomToken();
//   BrowserServer server(options);          // options.token = *token
//   auto port = server.bind(0);             // 0: any free port
//   std::cout << server.address() << "\n";  // http://127.0.0.1:PORT/?token=…
//   server.run();                           // until stop()
//
// Each connection carries one request. Its request line and headers must
// arrive whole, soon and small (ConnectionLimits); the gateway judges them
// (Gateway::admit) before a byte of the body is read, and a refused request
// is answered at once and its connection closed with the body unread.
//
// Thread behaviour: run() blocks and serves on a pool of threads; stop() may
// be called from any thread and ends every connection's waiting at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "core/base/result.h"
#include "server/gateway.h"

namespace calvero::server {

// How long and how much one client may hold the server. A browser on this
// computer sends a request's head in one piece, so the defaults leave it far
// more room than it needs while a client that trickles its head in, or
// never finishes it, is let go soon and holds one worker meanwhile.
struct ConnectionLimits {
  // The request line and headers must arrive whole within this time of
  // connecting, and within this many bytes.
  std::chrono::milliseconds head_time{10'000};
  size_t head_bytes = size_t{64} << 10;
  // The longest wait for the next bytes of a body, or for the client to
  // take the answer.
  std::chrono::milliseconds idle_time{5'000};
  // Connections served at once; further ones wait for a free worker.
  size_t workers = 64;
};

class BoundedHttpServer;

// 32 lower-case hexadecimal digits from /dev/urandom.
Result<std::string> randomToken();

class BrowserServer {
 public:
  // `options.port` is ignored: bind() decides it.
  explicit BrowserServer(GatewayOptions options, ConnectionLimits limits = {});
  ~BrowserServer();
  BrowserServer(const BrowserServer&) = delete;
  BrowserServer& operator=(const BrowserServer&) = delete;

  // Binds 127.0.0.1 on `port` (0 for any free port) and returns the port.
  Result<int> bind(int port);

  // The address to open: the entry page with this run's token in its query.
  std::string address() const;

  // Serves until stop(); an Error when serving could not start.
  Status run();
  void stop();

 private:
  GatewayOptions options_;
  std::unique_ptr<Gateway> gateway_;
  std::unique_ptr<BoundedHttpServer> http_;
};

}  // namespace calvero::server
