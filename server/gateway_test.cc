/*
 * Drives a Gateway through handle() and admit(), checking status codes, error bodies, response
 * headers and whether a request reached the command callback. makeGateway routes three command
 * names to a lambda that records the last command and input in a caller-owned Received, so each
 * test can tell whether a request got past every check. command() builds a request that passes all
 * checks, and tests then edit its headers or method to make each refused case. header() and
 * bodyJson() read responses back, and the last test calls the text helpers' percent-coding
 * directly.
 */
#include "server/gateway.h"

#include <gtest/gtest.h>

#include "core/base/text.h"

#include <string>

#include "core/records/json.h"

namespace calvero::server {
namespace {

constexpr int kPort = 4567;
// Given to the gateway and sent by command(); the wrong-token case differs from it only in the
// case of its last character, so the comparison is case-sensitive.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

// The last command the fake table received.
struct Received {
  // Stays empty until a request reaches the callback; a test that checks it is empty proves the
  // gateway refused before invoking anything.
  std::string command;
  // Copied whole by the callback, so payload and args can still be checked after handle() returns.
  CommandInput input;
};

// The callback keeps `received` by pointer, so the Received must outlive the returned Gateway.
Gateway makeGateway(Received* received) {
  GatewayOptions options;
  // Only these names are routed; "drop_tables" and "Echo" in the refusal test fall outside the
  // list, which shows name matching is exact and case-sensitive.
  options.command_names = {"echo", "fail", "get_blob"};
  options.token = kToken;
  options.port = kPort;
  // The embedded assets are what GET /, /some/view and /favicon.png are answered from in the
  // interface tests.
  options.assets = assets::embeddedAssets();
  // Runs only for requests that passed the gateway's checks; it returns an error for "fail", bytes
  // for "get_blob" and echoes the arguments for anything else.
  options.invoke = [received](std::string_view command, const CommandInput& input) -> Result<CommandOutput> {
    received->command = std::string(command);
    received->input = input;
    // RefusesBadCommandRequests expects this invalid-argument error to come back as status 400
    // with exactly this message under "error".
    if (command == "fail") return makeError(ErrorCode::kInvalidArgument, "no matter \"m_1\" in this workspace");
    CommandOutput output;
    if (command == "get_blob") {
      // Three bytes including a zero, built with an explicit length; a body cut at the first zero
      // byte would fail the comparison in AnswersBytesWithTheirTypeAndFileName.
      output.bytes = std::string("\x00\x01\xff", 3);
      output.media_type = "audio/mpeg";
      // The file name comes from the "name" argument, or "" when absent, so the
      // Content-Disposition test can feed a name with quotes and a non-ASCII dash.
      output.file_name = input.args.value("name", "");
      return output;
    }
    // Echoing the parsed arguments makes the response body show how the gateway parsed and
    // re-serialised them.
    output.value = input.args;
    return output;
  };
  return Gateway(std::move(options));
}

// Builds a request that passes every check (POST, matching Host, the token, JSON content type),
// with "{}" as the default arguments; tests copy it and break one thing at a time.
HttpRequest command(std::string name, std::string body = "{}") {
  HttpRequest request;
  request.method = "POST";
  request.path = "/rpc/" + name;
  // Headers is ordered by HeaderNameLess and keeps duplicates: the two-token and two-host cases
  // emplace a second value beside the first.
  request.headers = {{"Host", "127.0.0.1:4567"}, {"X-Calvero-Token", kToken}, {"Content-Type", "application/json"}};
  request.body = std::move(body);
  return request;
}

// Two names match when neither sorts before the other under HeaderNameLess, the same equivalence
// the header map uses for its keys. Returns the first match or "", so a missing header and an
// empty value read alike.
std::string header(const HttpResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (HeaderNameLess()(key, std::string(name)) == HeaderNameLess()(std::string(name), key)) return value;
  }
  return "";
}

// Parses without throwing; a non-JSON body yields a discarded value, which compares unequal to any
// expected error object and so fails the check.
Json bodyJson(const HttpResponse& response) { return Json::parse(response.body, nullptr, false); }

// The echoed body equals the sent one byte for byte, so key order and the number 1.5 survive
// parsing and re-serialising; a JSON request leaves payload empty.
TEST(Gateway, RunsAJsonCommandWithItsArguments) {
  Received received;
  const Gateway gateway = makeGateway(&received);
  const HttpResponse response = gateway.handle(command("echo", R"({"workspace":"firm","n":1.5})"));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.content_type, "application/json; charset=utf-8");
  EXPECT_EQ(response.body, R"({"workspace":"firm","n":1.5})");
  EXPECT_EQ(received.command, "echo");
  EXPECT_TRUE(received.input.payload.empty());
  // Command answers are no-store, while the HTML page in the interface test is no-cache.
  EXPECT_EQ(header(response, "Cache-Control"), "no-store");
}

TEST(Gateway, TakesARawPayloadWithArgumentsInAHeader) {
  Received received;
  const Gateway gateway = makeGateway(&received);
  // The body holds a zero byte, so the payload must be carried by length, not as a C string.
  HttpRequest request = command("echo", std::string("%PDF\x00\x01", 6));
  // The canonical name is removed and a lower-case one added, so the gateway has to find
  // Content-Type whatever its case.
  request.headers.erase("Content-Type");
  request.headers.emplace("content-type", "application/octet-stream");
  // encodeURIComponent('{"name":"Brief — v2.pdf"}')
  request.headers.emplace("X-Calvero-Args", "%7B%22name%22%3A%22Brief%20%E2%80%94%20v2.pdf%22%7D");
  const HttpResponse response = gateway.handle(request);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(received.input.payload, std::string("%PDF\x00\x01", 6));
  EXPECT_EQ(received.input.args["name"], "Brief — v2.pdf");
}

// The page percent-encodes the arguments as encodeURIComponent does; the HTTP
// library of browser mode may hand the header over already decoded. Either
// way the arguments arrive as they were, whatever characters they hold.
TEST(Gateway, TakesPayloadArgumentsWithAnyCharacterEncodedOrAlreadyDecoded) {
  Received received;
  const Gateway gateway = makeGateway(&received);
  // Each text holds stray percent signs, sequences that look like escapes, non-ASCII bytes or JSON
  // itself, so a decoder that guessed wrongly would change it.
  for (const std::string text : {"they say I'm 50% at fault", "%%", "%2F", "%zz and 100%", "call me \xF0\x9F\x93\x9E",
                                 "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 %25", "{\"a\":1}"}) {
    Json args = Json::object();
    args["transcript"] = text;
    const std::string json = stringify(args);
    // Each text is sent once percent-encoded and once as plain JSON; both forms must yield the
    // original text, so "%2F" in a raw header must stay "%2F" and "%zz" must not make the request
    // fail.
    for (const std::string& header : {text::percentEncode(json), json}) {
      HttpRequest request = command("echo", "audio");
      // find()->second replaces the one Content-Type in place rather than adding a second value.
      request.headers.find("Content-Type")->second = "application/octet-stream";
      request.headers.emplace("X-Calvero-Args", header);
      const HttpResponse response = gateway.handle(request);
      EXPECT_EQ(response.status, 200) << header << " " << response.body;
      EXPECT_EQ(received.input.args["transcript"], text) << header;
    }
  }
}

// The answer's type comes from the command's media_type, and Content-Disposition gives two names:
// an ASCII one where each quote and the dash (one character, three UTF-8 bytes) becomes one
// underscore, and a filename* with the UTF-8 name percent-encoded.
TEST(Gateway, AnswersBytesWithTheirTypeAndFileName) {
  Received received;
  const Gateway gateway = makeGateway(&received);
  const HttpResponse response = gateway.handle(command("get_blob", R"({"name":"CV-2026-0001 \"A\" — bundle.zip"})"));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.content_type, "audio/mpeg");
  EXPECT_EQ(response.body, std::string("\x00\x01\xff", 3));
  // Marks the response as bytes, as distinct from the JSON answers of other commands.
  EXPECT_EQ(header(response, "X-Calvero-Result"), "bytes");
  EXPECT_EQ(header(response, "Content-Disposition"),
            "attachment; filename=\"CV-2026-0001 _A_ _ bundle.zip\"; "
            "filename*=UTF-8''CV-2026-0001%20%22A%22%20%E2%80%94%20bundle.zip");
}

// Each case breaks one thing in an otherwise valid request and expects a status, an {"error": ...}
// body, and no call reaching the command table except for "failed".
TEST(Gateway, RefusesBadCommandRequests) {
  Received received;
  const Gateway gateway = makeGateway(&received);
  struct Case {
    const char* name;
    HttpRequest request;
    int status;
    const char* error;
  };
  HttpRequest no_token = command("echo");
  no_token.headers.erase("X-Calvero-Token");
  HttpRequest wrong_token = command("echo");
  // Only the final letter's case differs from kToken.
  wrong_token.headers.find("X-Calvero-Token")->second = "0123456789abcdef0123456789abcdeF";
  HttpRequest two_tokens = command("echo");
  // A second token header, even beside the right one, is refused as if no token were sent.
  two_tokens.headers.emplace("X-Calvero-Token", "other");
  HttpRequest get = command("echo");
  get.method = "GET";
  HttpRequest form = command("echo", "a=1");
  form.headers.find("Content-Type")->second = "application/x-www-form-urlencoded";
  HttpRequest bad_args = command("echo", "");
  bad_args.headers.find("Content-Type")->second = "application/octet-stream";
  // Ends inside an escape, so the header cannot be decoded and the request is refused with 400.
  bad_args.headers.emplace("X-Calvero-Args", "%7B%2");
  // The million-deep array must be refused with the 256-level message rather than parsed to the
  // end; "form" shows any content type other than the two named is 415.
  const Case cases[] = {
      {"no token", no_token, 403, "this request lacks the token of this run"},
      {"wrong token", wrong_token, 403, "this request lacks the token of this run"},
      {"two tokens", two_tokens, 403, "this request lacks the token of this run"},
      {"GET", get, 405, "commands are sent with POST"},
      {"unknown", command("drop_tables"), 404, "unknown command \"drop_tables\""},
      {"bad name", command("Echo"), 404, "unknown command \"Echo\""},
      {"not JSON", command("echo", "{"), 400, "the arguments are not valid JSON"},
      {"not an object", command("echo", "[1]"), 400, "the arguments must be a JSON object"},
      {"nested a million levels", command("echo", std::string(1000000, '[') + std::string(1000000, ']')),
       400, "the arguments are nested more than 256 levels deep"},
      {"form", form, 415, "send the arguments as application/json or a payload as application/octet-stream"},
      {"bad header", bad_args, 400, "the X-Calvero-Args header is not percent-encoded"},
      {"failed", command("fail"), 400, "no matter \"m_1\" in this workspace"},
  };
  for (const Case& c : cases) {
    // Cleared before each case so the check after handle() sees only this case's call.
    received = {};
    const HttpResponse response = gateway.handle(c.request);
    EXPECT_EQ(response.status, c.status) << c.name;
    EXPECT_EQ(bodyJson(response), Json({{"error", c.error}})) << c.name;
    // Only a request that passed every check reaches the command table.
    EXPECT_EQ(received.command, std::string(c.name) == "failed" ? "fail" : "") << c.name;
  }
}

TEST(Gateway, RefusesEveryRequestForAnotherHost) {
  Received received;
  const Gateway gateway = makeGateway(&received);
  for (const char* host : {"evil.example:4567", "127.0.0.1:4568", "127.0.0.1", "localhost", "[::1]:4567",
                           "127.0.0.1:4567.evil.example", "LOCALHOST:4567x", ""}) {
    HttpRequest asset{"GET", "/", {{"Host", host}}, ""};
    EXPECT_EQ(gateway.handle(asset).status, 403) << host;
    HttpRequest call = command("echo");
    call.headers.find("Host")->second = host;
    EXPECT_EQ(gateway.handle(call).status, 403) << host;
  }
  HttpRequest no_host{"GET", "/", {}, ""};
  EXPECT_EQ(gateway.handle(no_host).status, 403);
  // Two Host headers are refused even when one of them is right.
  HttpRequest two_hosts{"GET", "/", {{"Host", "127.0.0.1:4567"}, {"Host", "evil.example"}}, ""};
  EXPECT_EQ(gateway.handle(two_hosts).status, 403);
  // None of the command requests above reached the callback, so the host check comes before any
  // invoke.
  EXPECT_EQ(received.command, "");

  // A lower-case header name and the localhost name with the right port are accepted.
  HttpRequest local{"GET", "/", {{"host", "localhost:4567"}}, ""};
  EXPECT_EQ(gateway.handle(local).status, 200);
}

// admit() sees the request line and headers before any body is read: what
// it lets through is exactly a command with its token and a body of declared,
// bounded length, or a GET of the interface.
TEST(Gateway, AdmitsABodyOnlyAfterTheHeadersPass) {
  Received received;
  const Gateway gateway = makeGateway(&received);
  // Starts from Host and token, then for each extra header removes it and adds it back only when
  // its value is non-empty, so an empty value deletes a header.
  const auto head = [](std::string method, std::string path, Headers extra) {
    HttpRequest request{std::move(method), std::move(path),
                        {{"Host", "127.0.0.1:4567"}, {"X-Calvero-Token", kToken}}, ""};
    for (auto& [name, value] : extra) {
      request.headers.erase(name);
      if (!value.empty()) request.headers.emplace(name, value);
    }
    return request;
  };
  // `cap` is the largest length admitted and `over` the smallest refused.
  const std::string cap = std::to_string(kMaxBodyBytes);
  const std::string over = std::to_string(kMaxBodyBytes + 1);
  const std::string too_large = "This is too large to send: Calvero takes at most 512 MiB in one request.";
  struct Case {
    const char* name;
    HttpRequest head;
    // 0 marks a head admit() must let through, returning nullopt.
    int status;  // 0: admitted
    std::string error;
  };
  // The host is refused before the length is read, even at 300 MB; chunked is refused even with a
  // length; a length past any integer is 413, not 400; identity encoding is allowed.
  const Case cases[] = {
      {"another host, 300 MB", head("POST", "/rpc/echo", {{"Host", "evil.example:4567"}, {"Content-Length", "314572800"}}),
       403, "this address is not served here"},
      {"no token", head("POST", "/rpc/echo", {{"X-Calvero-Token", ""}, {"Content-Length", "10"}}), 403,
       "this request lacks the token of this run"},
      {"a body for a file", head("POST", "/index.html", {{"Content-Length", "10"}}), 405,
       "the interface's files are read with GET"},
      {"PUT a command", head("PUT", "/rpc/echo", {{"Content-Length", "10"}}), 405, "commands are sent with POST"},
      {"no length", head("POST", "/rpc/echo", {}), 411, "send the body with a Content-Length"},
      {"chunked", head("POST", "/rpc/echo", {{"Transfer-Encoding", "chunked"}}), 411,
       "send the body with a Content-Length"},
      {"chunked with a length", head("POST", "/rpc/echo", {{"Transfer-Encoding", "chunked"}, {"Content-Length", "4"}}),
       411, "send the body with a Content-Length"},
      {"not a number", head("POST", "/rpc/echo", {{"Content-Length", "12abc"}}), 400,
       "the Content-Length is not a number of bytes"},
      {"negative", head("POST", "/rpc/echo", {{"Content-Length", "-1"}}), 400,
       "the Content-Length is not a number of bytes"},
      {"compressed", head("POST", "/rpc/echo", {{"Content-Length", "10"}, {"Content-Encoding", "gzip"}}), 415,
       "send the body uncompressed"},
      {"one byte over", head("POST", "/rpc/echo", {{"Content-Length", over}}), 413, too_large},
      {"past any size", head("POST", "/rpc/echo", {{"Content-Length", "99999999999999999999999"}}), 413, too_large},
      {"at the limit", head("POST", "/rpc/echo", {{"Content-Length", cap}}), 0, ""},
      {"empty", head("POST", "/rpc/echo", {{"Content-Length", "0"}, {"Content-Encoding", "identity"}}), 0, ""},
      {"the page", head("GET", "/", {{"X-Calvero-Token", ""}}), 0, ""},
  };
  for (const Case& c : cases) {
    const std::optional<HttpResponse> refused = gateway.admit(c.head);
    if (c.status == 0) {
      // The streamed message is built only when the check fails, that is when `refused` holds a
      // response.
      EXPECT_FALSE(refused) << c.name << ": " << refused->body;
      continue;
    }
    ASSERT_TRUE(refused) << c.name;
    EXPECT_EQ(refused->status, c.status) << c.name;
    EXPECT_EQ(bodyJson(*refused), Json({{"error", c.error}})) << c.name;
    // Every refusal carries nosniff, so the browser will not read the error body as another type.
    EXPECT_EQ(header(*refused, "X-Content-Type-Options"), "nosniff") << c.name;
  }
  // admit() runs no command, whatever it lets through.
  EXPECT_EQ(received.command, "");
}

// Any path the assets lack gets the entry page by GET without a token; only HTML carries the
// content security policy, HEAD of the icon gets its image type, and PUT of a file is 405.
TEST(Gateway, ServesTheInterfaceWithoutATokenAndThePolicyOnHtml) {
  Received received;
  const Gateway gateway = makeGateway(&received);
  const HttpResponse page = gateway.handle({"GET", "/some/view", {{"Host", "127.0.0.1:4567"}}, ""});
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
  EXPECT_NE(page.body.find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_EQ(header(page, "Content-Security-Policy"), assets::buildContentSecurityPolicy());
  EXPECT_EQ(header(page, "Cache-Control"), "no-cache");

  const HttpResponse icon = gateway.handle({"HEAD", "/favicon.png", {{"Host", "127.0.0.1:4567"}}, ""});
  EXPECT_EQ(icon.status, 200);
  EXPECT_EQ(icon.content_type, "image/png");
  EXPECT_EQ(header(icon, "Content-Security-Policy"), "");

  const HttpResponse put = gateway.handle({"PUT", "/index.html", {{"Host", "127.0.0.1:4567"}}, "x"});
  EXPECT_EQ(put.status, 405);
}

// No response, not even to an OPTIONS preflight from another origin, has an Access-Control header,
// so a browser will not hand the answers to another site's script.
TEST(Gateway, NeverSendsCorsHeaders) {
  Received received;
  const Gateway gateway = makeGateway(&received);
  HttpRequest preflight{"OPTIONS", "/rpc/echo",
                        {{"Host", "127.0.0.1:4567"}, {"Origin", "https://evil.example"},
                         {"Access-Control-Request-Method", "POST"}},
                        ""};
  HttpRequest call = command("echo");
  call.headers.emplace("Origin", "https://evil.example");
  for (const HttpResponse& response :
       {gateway.handle(preflight), gateway.handle(call), gateway.handle({"GET", "/", {{"Host", "127.0.0.1:4567"}}, ""})}) {
    for (const auto& [name, value] : response.headers) {
      EXPECT_FALSE(name.starts_with("Access-Control")) << name;
    }
    EXPECT_EQ(header(response, "X-Content-Type-Options"), "nosniff");
  }
  EXPECT_EQ(gateway.handle(preflight).status, 405);
}

// Encoding leaves letters, digits and '()*!~._- as they are, as encodeURIComponent does; decoding
// accepts lower-case hex but gives nullopt for a bare '%', one hex digit or non-hex digits, and ""
// decodes to "".
TEST(PercentCoding, RoundTripsWhatEncodeUriComponentWrites) {
  EXPECT_EQ(text::percentEncode("a b&c/—'()*!~._-"), "a%20b%26c%2F%E2%80%94'()*!~._-");
  EXPECT_EQ(text::percentDecode("a%20b%26c%2F%E2%80%94'()*!~._-"), "a b&c/—'()*!~._-");
  EXPECT_EQ(text::percentDecode("%7b%7D"), "{}");
  EXPECT_EQ(text::percentDecode("100%"), std::nullopt);
  EXPECT_EQ(text::percentDecode("%4"), std::nullopt);
  EXPECT_EQ(text::percentDecode("%zz"), std::nullopt);
  EXPECT_EQ(text::percentDecode(""), "");
}

}  // namespace
}  // namespace calvero::server
