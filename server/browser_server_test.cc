#include "server/browser_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>
#include <thread>

namespace calvero::server {
namespace {

TEST(RandomToken, IsThirtyTwoHexDigitsAndNewEachTime) {
  const auto a = randomToken();
  const auto b = randomToken();
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(std::regex_match(*a, std::regex("[0-9a-f]{32}"))) << *a;
  EXPECT_NE(*a, *b);
}

// One real round trip on the loopback interface: the gateway's rules are
// tested in gateway_test; this checks that requests and answers cross the
// socket whole.
TEST(BrowserServer, ServesOnLoopbackWithTheTokenInItsAddress) {
  GatewayOptions options;
  options.command_names = {"echo"};
  options.token = *randomToken();
  options.assets = assets::embeddedAssets();
  options.invoke = [](std::string_view, const CommandInput& input) -> Result<CommandOutput> {
    CommandOutput output;
    output.value = {{"args", input.args}, {"payload", input.payload}};
    return output;
  };
  BrowserServer server(options);
  const auto port = server.bind(0);
  ASSERT_TRUE(port) << port.error().message;
  EXPECT_EQ(server.address(), "http://127.0.0.1:" + std::to_string(*port) + "/?token=" + options.token);
  std::thread serving([&] { EXPECT_TRUE(server.run()); });

  httplib::Client client("127.0.0.1", *port);
  const auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_TRUE(page->has_header("Content-Security-Policy"));

  httplib::Headers headers = {{"X-Calvero-Token", options.token}, {"X-Calvero-Args", "%7B%22a%22%3A1%7D"}};
  const auto call = client.Post("/rpc/echo", headers, std::string("\x00\x7f", 2), "application/octet-stream");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->status, 200);
  EXPECT_EQ(call->body, R"({"args":{"a":1},"payload":"\u0000)" "\x7f" R"("})");
  EXPECT_FALSE(call->has_header("Access-Control-Allow-Origin"));

  const auto refused = client.Post("/rpc/echo", "{}", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);

  server.stop();
  serving.join();
}

}  // namespace
}  // namespace calvero::server
