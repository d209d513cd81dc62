/*
 * Exercises BrowserServer over real loopback sockets: the form of randomToken, a full round trip
 * through httplib, a spooled download, and, through the ServingTest fixture and raw sockets, how
 * the server refuses from the head alone, cuts off heads that are too large or too slow, and keeps
 * answering while slow clients hold workers. Each test binds port 0, runs the blocking run() on
 * its own thread and ends with stop() before joining that thread; the fixture does this in its
 * destructor and then closes every raw socket it opened.
 */
#include "server/browser_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

#include "core/records/json.h"

namespace calvero::server {
namespace {

TEST(RandomToken, IsThirtyTwoHexDigitsAndNewEachTime) {
  const auto a = randomToken();
  const auto b = randomToken();
  ASSERT_TRUE(a && b);
  // The whole token must match: exactly 32 characters, each a digit or a lower-case a to f.
  EXPECT_TRUE(std::regex_match(*a, std::regex("[0-9a-f]{32}"))) << *a;
  EXPECT_NE(*a, *b);
}

// One real round trip on the loopback interface: the gateway's rules are
// tested in gateway_test; this checks that requests and answers cross the
// socket whole.
TEST(BrowserServer, ServesOnLoopbackWithTheTokenInItsAddress) {
  GatewayOptions options;
  options.command_names = {"echo"};
  // Dereferenced unchecked: the test assumes randomToken succeeds.
  options.token = *randomToken();
  options.assets = assets::embeddedAssets();
  // The echo command sends back its arguments and payload, so the answer shows exactly what
  // crossed the socket.
  options.invoke = [](std::string_view, const CommandInput& input) -> Result<CommandOutput> {
    CommandOutput output;
    output.value = {{"args", input.args}, {"payload", input.payload}};
    return output;
  };
  BrowserServer server(options);
  const auto port = server.bind(0);
  ASSERT_TRUE(port) << port.error().message;
  // The address is built from the port bind() chose and this run's token.
  EXPECT_EQ(server.address(), "http://127.0.0.1:" + std::to_string(*port) + "/?token=" + options.token);
  // run() blocks until stop(), so it serves on its own thread; the EXPECT checks that it ended
  // with success.
  std::thread serving([&] { EXPECT_TRUE(server.run()); });

  httplib::Client client("127.0.0.1", *port);
  const auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  // The entry page's Content-Security-Policy comes from its asset entry, which handleAsset copies
  // when it is not empty.
  EXPECT_TRUE(page->has_header("Content-Security-Policy"));

  // X-Calvero-Args carries percent-encoded JSON; the expected answer below shows it arriving as
  // the object {"a":1}.
  httplib::Headers headers = {{"X-Calvero-Token", options.token}, {"X-Calvero-Args", "%7B%22a%22%3A1%7D"}};
  // The payload is two bytes, a NUL and 0x7f; giving the length 2 keeps the NUL, at which a C
  // string would end.
  const auto call = client.Post("/rpc/echo", headers, std::string("\x00\x7f", 2), "application/octet-stream");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->status, 200);
  EXPECT_EQ(call->body, R"({"args":{"a":1},"payload":"\u0000)" "\x7f" R"("})");
  // No CORS header is sent, so no other origin can read the answer.
  EXPECT_FALSE(call->has_header("Access-Control-Allow-Origin"));

  // No X-Calvero-Token header, so tokenValid fails and the command is refused with 403.
  const auto refused = client.Post("/rpc/echo", "{}", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);

  // A body larger than a socket's buffers crosses whole.
  const std::string recording(3 << 20, 'r');
  // A 3 MiB body, well under the 512 MiB default limit, so it is read in many pieces.
  const auto upload = client.Post("/rpc/echo", headers, recording, "application/octet-stream");
  ASSERT_TRUE(upload);
  EXPECT_EQ(upload->status, 200);
  EXPECT_EQ(Json::parse(upload->body, nullptr, false).value("payload", ""), recording);

  // stop() must come before join(), or run() never returns and join() waits forever.
  server.stop();
  serving.join();
}

// An export spooled to a file goes out from the file, whole, with its
// length and file name.
TEST(BrowserServer, SendsASpooledDownloadFromItsFile) {
  // mkstemp fills in the six X characters in place, so the pattern must be a writable buffer.
  std::string pattern = "/tmp/calvero-spooled-XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  ASSERT_GE(fd, 0);
  ::unlink(pattern.c_str());
  std::string archive;
  // Numbered lines until at least 5 MiB, so the content differs from line to line and a piece sent
  // twice or out of order would fail the comparison.
  for (int i = 0; archive.size() < (5u << 20); ++i) archive += "entry " + std::to_string(i) + "\n";
  ASSERT_EQ(::write(fd, archive.data(), archive.size()), static_cast<ssize_t>(archive.size()));
  // The SpooledFile is built from the descriptor and the length written.
  auto spooled = std::make_shared<const SpooledFile>(fd, archive.size());

  GatewayOptions options;
  options.command_names = {"export_all"};
  options.token = *randomToken();
  options.assets = assets::embeddedAssets();
  options.invoke = [&](std::string_view, const CommandInput&) -> Result<CommandOutput> {
    // A JSON value, no in-memory bytes, a zip media type and a file name with a non-ASCII dash;
    // asciiFileName turns that dash into "_", so only "all matters.zip" is looked for below.
    CommandOutput output{{{"count", 3}}, std::nullopt, "application/zip", "Firm \u2014 all matters.zip"};
    output.spooled = spooled;
    return output;
  };
  BrowserServer server(options);
  const auto port = server.bind(0);
  ASSERT_TRUE(port) << port.error().message;
  std::thread serving([&] { EXPECT_TRUE(server.run()); });
  httplib::Client client("127.0.0.1", *port);
  const auto download = client.Post("/rpc/export_all", {{"X-Calvero-Token", options.token}}, "{}", "application/json");
  ASSERT_TRUE(download);
  EXPECT_EQ(download->status, 200);
  EXPECT_EQ(download->get_header_value("Content-Type"), "application/zip");
  // The Content-Length must be the file's length, not that of the JSON value.
  EXPECT_EQ(download->get_header_value("Content-Length"), std::to_string(archive.size()));
  EXPECT_NE(download->get_header_value("Content-Disposition").find("all matters.zip"), std::string::npos)
      << download->get_header_value("Content-Disposition");
  // Compared with == inside EXPECT_TRUE, so a mismatch does not print both 5 MiB strings.
  EXPECT_TRUE(download->body == archive);
  server.stop();
  serving.join();
}

using namespace std::chrono_literals;

// A server with one command, "echo", serving on its own thread until the
// fixture ends.
class ServingTest : public ::testing::Test {
 protected:
  // A failed ASSERT here returns from start() only; serving_ is then never started, and the
  // destructor finds it not joinable.
  void start(ConnectionLimits limits = {}) {
    options_.command_names = {"echo"};
    options_.token = *randomToken();
    options_.assets = assets::embeddedAssets();
    options_.invoke = [](std::string_view, const CommandInput& input) -> Result<CommandOutput> {
      CommandOutput output;
      // This echo answers only the payload's size, so large bodies never come back.
      output.value = {{"bytes", input.payload.size()}};
      return output;
    };
    server_ = std::make_unique<BrowserServer>(options_, limits);
    const auto port = server_->bind(0);
    ASSERT_TRUE(port) << port.error().message;
    port_ = *port;
    serving_ = std::thread([this] { EXPECT_TRUE(server_->run()); });
  }
  // Stop first, then join the serving thread, and only then close the raw sockets.
  ~ServingTest() override {
    if (server_) server_->stop();
    if (serving_.joinable()) serving_.join();
    for (const int fd : sockets_) ::close(fd);
  }

  // A raw connection to the server; reads give up after `patience`.
  int connectRaw(std::chrono::seconds patience = 10s) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_GE(fd, 0);
    sockets_.push_back(fd);
    // The same patience applies to receiving and sending, so a stuck server makes recv or send
    // fail with an errno instead of hanging the test.
    timeval limit{static_cast<time_t>(patience.count()), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
  }

  // The Host value that hostAllowed accepts for this port.
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  GatewayOptions options_;
  std::unique_ptr<BrowserServer> server_;
  int port_ = 0;
  std::thread serving_;
  std::vector<int> sockets_;
};

// Sends until every byte is out; false on the first failed or zero-length send.
bool sendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL makes a send on a connection the server has closed fail with EPIPE instead of
    // raising SIGPIPE, which would end the test process.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Everything the server sends until it closes the connection; `closed` tells
// whether it did before the socket's patience ran out.
std::string readToEnd(int fd, bool* closed) {
  std::string answer;
  char buffer[4096];
  for (;;) {
    // errno is read only after recv returns 0 or less, so it belongs to this call.
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      answer.append(buffer, static_cast<size_t>(n));
      continue;
    }
    *closed = n == 0 || errno == ECONNRESET;
    return answer;
  }
}

// A refused request is answered from its request line and headers: the
// client sends only those, never the body they announce, and still gets its
// answer, and then the end of the connection.
TEST_F(ServingTest, RefusesFromTheHeadersWithoutReadingTheBody) {
  start();
  const std::string token = "X-Calvero-Token: " + options_.token + "\r\n";
  // 600 MiB, above the default max_body of 512 MiB.
  const std::string over_cap = "Content-Length: " + std::to_string(600 << 20) + "\r\n";
  struct Case {
    const char* name;
    std::string head;
    const char* status_line;
    const char* error;
  };
  // Only heads are sent. The 300 MB of the first two cases is under the cap, so those refusals
  // must come from the Host and from the token; the case with Expect: 100-continue must get 413,
  // not a 100 Continue.
  const Case cases[] = {
      {"another host, 300 MB",
       "POST /rpc/echo HTTP/1.1\r\nHost: evil.example:" + std::to_string(port_) + "\r\n" + token +
           "Content-Type: application/octet-stream\r\nContent-Length: 314572800\r\n\r\n",
       "HTTP/1.1 403 ", "this address is not served here"},
      {"no token, 300 MB",
       "POST /rpc/echo HTTP/1.1\r\nHost: " + host() +
           "\r\nContent-Type: application/octet-stream\r\nContent-Length: 314572800\r\n\r\n",
       "HTTP/1.1 403 ", "this request lacks the token of this run"},
      {"over the cap",
       "POST /rpc/echo HTTP/1.1\r\nHost: " + host() + "\r\n" + token +
           "Content-Type: application/octet-stream\r\n" + over_cap + "\r\n",
       "HTTP/1.1 413 ", "This is too large to send: Calvero takes at most 512 MiB in one request."},
      {"over the cap, asking to continue",
       "POST /rpc/echo HTTP/1.1\r\nHost: " + host() + "\r\n" + token +
           "Expect: 100-continue\r\nContent-Type: application/octet-stream\r\n" + over_cap + "\r\n",
       "HTTP/1.1 413 ", "This is too large to send: Calvero takes at most 512 MiB in one request."},
      {"chunked",
       "POST /rpc/echo HTTP/1.1\r\nHost: " + host() + "\r\n" + token +
           "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n",
       "HTTP/1.1 411 ", "send the body with a Content-Length"},
  };
  for (const Case& c : cases) {
    const int fd = connectRaw();
    ASSERT_TRUE(sendAll(fd, c.head)) << c.name;
    bool closed = false;
    const std::string answer = readToEnd(fd, &closed);
    EXPECT_TRUE(closed) << c.name << ": the connection stayed open";
    // rfind at position 0 tests that the answer starts with the status line.
    EXPECT_EQ(answer.rfind(c.status_line, 0), 0u) << c.name << ": " << answer;
    const size_t body = answer.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos) << c.name << ": " << answer;
    // The JSON after the blank line must be exactly the one error object.
    EXPECT_EQ(Json::parse(answer.substr(body + 4), nullptr, false), Json({{"error", c.error}})) << c.name;
  }
}

// A request line or header that never ends is cut off once the head passes
// its size: the server does not keep taking it in.
TEST_F(ServingTest, CutsOffAHeadPastItsSize) {
  start();
  // Two heads that never end: an unfinished request line, and an unfinished header value after a
  // valid Host.
  for (const std::string& opening : {std::string("GET /"), "GET / HTTP/1.1\r\nHost: " + host() + "\r\nX-Long: "}) {
    const int fd = connectRaw();
    ASSERT_TRUE(sendAll(fd, opening));
    // With the default head_bytes of 64 KiB, the server should close the connection long before 64
    // chunks of 1 MiB are sent.
    const std::string chunk(1 << 20, 'a');
    int sent = 0;
    while (sent < 64 && sendAll(fd, chunk)) ++sent;
    ASSERT_LT(sent, 64) << opening << ": the server took in 64 MiB of head";
    // errno comes from the send that failed inside sendAll.
    EXPECT_TRUE(errno == EPIPE || errno == ECONNRESET) << opening << ": " << std::strerror(errno);
  }
}

// A client that trickles its head in, byte by byte, is let go once the head
// is overdue.
TEST_F(ServingTest, LetsGoOfAHeadThatIsOverdue) {
  ConnectionLimits limits;
  // A head time of 300 ms, far shorter than the time it takes to trickle the head in.
  limits.head_time = 300ms;
  start(limits);
  const int fd = connectRaw();
  // Over 4096 bytes sent one byte at a time, with up to 50 ms of polling after each, takes far
  // longer than 300 ms.
  const std::string head = "GET / HTTP/1.1\r\nHost: " + host() + "\r\nX-Slow: " + std::string(4096, 's');
  // A cap of 20 s, so a server that never lets go fails the test instead of hanging it.
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  bool let_go = false;
  for (size_t i = 0; i < head.size() && !let_go && std::chrono::steady_clock::now() < give_up; ++i) {
    let_go = !sendAll(fd, head.substr(i, 1));
    pollfd answer{fd, POLLIN, 0};
    // When the socket becomes readable, any answer is drained first; then a recv of 0, or a reset,
    // shows the connection was closed.
    if (::poll(&answer, 1, 50) == 1) {
      char buffer[4096];
      while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
      }
      let_go = let_go || ::recv(fd, buffer, 1, MSG_DONTWAIT) == 0 || errno == ECONNRESET;
    }
  }
  EXPECT_TRUE(let_go) << "the server still waits for the head";
}

// Forty clients that trickle their heads in hold a worker each; a browser's
// request is still answered while every one of them is connected.
TEST_F(ServingTest, SlowClientsDoNotHoldUpOthers) {
  ConnectionLimits limits;
  // A long head time keeps every slow client within its time for the whole test.
  limits.head_time = 120s;  // all of them stay connected through the test
  start(limits);
  // 40 slow clients, fewer than the default 64 workers.
  constexpr int kSlow = 40;
  std::vector<int> slow;
  for (int i = 0; i < kSlow; ++i) slow.push_back(connectRaw());
  // About 60 000 bytes of head, under the 64 KiB head_bytes, so the size limit never cuts these
  // clients off.
  const std::string head = "GET / HTTP/1.1\r\nHost: " + host() + "\r\nX-Slow: " + std::string(60000, 's');
  std::atomic<bool> stop_dripping = false;
  std::atomic<int> rounds = 0;
  std::thread dripper([&] {
    for (size_t i = 0; i < head.size() && !stop_dripping; ++i) {
      // One byte to every slow socket in each round, 20 ms apart.
      for (const int fd : slow) sendAll(fd, head.substr(i, 1));
      ++rounds;
      std::this_thread::sleep_for(20ms);
    }
  });
  while (rounds < 5) std::this_thread::sleep_for(10ms);

  httplib::Client browser("127.0.0.1", port_);
  // Long timeouts, so a missing answer shows up as a failure and not as a quick timeout.
  browser.set_connection_timeout(30s);
  browser.set_read_timeout(30s);
  const auto page = browser.Get("/");
  // None of the slow clients was let go (or answered) to make room.
  int still_waiting = 0;
  for (const int fd : slow) {
    pollfd state{fd, POLLIN, 0};
    // With a zero timeout, poll returning 0 means nothing to read and no close, since a closed
    // connection would also be readable.
    if (::poll(&state, 1, 0) == 0) ++still_waiting;
  }
  stop_dripping = true;
  dripper.join();

  ASSERT_TRUE(page) << "no answer while " << kSlow << " clients trickle";
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(still_waiting, kSlow);
}

}  // namespace
}  // namespace calvero::server
