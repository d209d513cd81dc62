// Browser mode on the loopback interface: an HTTP server on 127.0.0.1 that
// hands every request to a Gateway (gateway.h).
//
//   auto token = randomToken();
//   BrowserServer server(options);          // options.token = *token
//   auto port = server.bind(0);             // 0: any free port
//   std::cout << server.address() << "\n";  // http://127.0.0.1:PORT/?token=…
//   server.run();                           // until stop()
//
// Thread behaviour: run() blocks and serves on a pool of threads; stop() may
// be called from any thread.
#pragma once

#include <memory>
#include <string>

#include "core/base/result.h"
#include "server/gateway.h"

namespace httplib {
class Server;
}

namespace calvero::server {

// 32 lower-case hexadecimal digits from /dev/urandom.
Result<std::string> randomToken();

class BrowserServer {
 public:
  // `options.port` is ignored: bind() decides it.
  explicit BrowserServer(GatewayOptions options);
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
  std::unique_ptr<httplib::Server> http_;
};

}  // namespace calvero::server
