/*
 * Tests the scheme carrier and the message-handler answers through their public functions. Cases
 * cover command names from paths and the three request forms: a JSON body, the file service's raw
 * form with "path" and "options" headers, and the application's raw form with X-Calvero-Args.
 * Further cases cover the round trip of argument text full of "%", the refusal of malformed
 * requests, and the status, headers and bodies of byte, JSON and failure answers.
 */
#include "shell/scheme_rpc.h"

#include <gtest/gtest.h>

#include <string>

#include "core/base/text.h"
#include "core/records/json.h"

namespace calvero::shell {
namespace {

TEST(SchemeRpcTest, NamesTheCommandOfAPath) {
  EXPECT_EQ(commandOfPath("/rpc/open_workspace"), "open_workspace");
  EXPECT_EQ(commandOfPath("/rpc/plugin%3Afs%7Cwrite_file"), "plugin:fs|write_file");
  // The unescaped path gives the same name as the escaped one, since decoding leaves ":" and "|"
  // as they are.
  EXPECT_EQ(commandOfPath("/rpc/plugin:fs|write_file"), "plugin:fs|write_file");
  EXPECT_FALSE(commandOfPath("/rpc/"));
  // A second segment is refused, and so is an escape that does not decode.
  EXPECT_FALSE(commandOfPath("/rpc/a/b"));
  EXPECT_FALSE(commandOfPath("/rpc/%zz"));
  EXPECT_FALSE(commandOfPath("/index.html"));
}

TEST(SchemeRpcTest, DecodesJsonAndRawCalls) {
  // Fields in order: method, path, lower-case headers, body; with no octet-stream type the body is
  // the arguments and the payload stays empty.
  SchemeRequest json{"POST", "/rpc/get_matter", {{"content-type", "application/json"}}, R"({"id":"m_1"})"};
  auto input = decodeCommandRequest(json);
  ASSERT_TRUE(input.has_value());
  EXPECT_EQ(input->args["id"], "m_1");
  EXPECT_TRUE(input->payload.empty());

  // The file service's raw form: bytes, with path and options as headers.
  SchemeRequest raw{"POST",
                    "/rpc/plugin%3Afs%7Cwrite_file",
                    {{"content-type", "application/octet-stream"},
                     {"path", "%2Fhome%2Fana%2FCV%20%E2%80%94%20b.zip"},
                     {"options", R"({"append":false})"}},
                    std::string("PK\x03\x04\0\xff", 6)};
  // The path header decodes to a UTF-8 path, the options header parses to an object, and the body
  // passes through as bytes.
  input = decodeCommandRequest(raw);
  ASSERT_TRUE(input.has_value());
  EXPECT_EQ(input->args["path"], "/home/ana/CV — b.zip");
  EXPECT_EQ(input->args["options"]["append"], false);
  // The explicit length 6 keeps the NUL and 0xff bytes; a value built from a plain C string would
  // stop at the NUL.
  EXPECT_EQ(input->payload, std::string("PK\x03\x04\0\xff", 6));

  // The interface's own raw form: arguments in X-Calvero-Args.
  SchemeRequest attach{"POST", "/rpc/attach_document",
                       {{"content-type", "application/octet-stream"}, {"x-calvero-args", "%7B%22name%22%3A%22a.pdf%22%7D"}},
                       "%PDF"};
  // The arguments come from the decoded header, while the body "%PDF" is the payload and is never
  // percent-decoded.
  input = decodeCommandRequest(attach);
  ASSERT_TRUE(input.has_value());
  EXPECT_EQ(input->args["name"], "a.pdf");
  EXPECT_EQ(input->payload, "%PDF");
}

// The page encodes the arguments as encodeURIComponent does; every character
// comes back as it was, "%" and its look-alike escapes included.
TEST(SchemeRpcTest, DecodesArgumentsWithAnyCharacter) {
  // The cases are a literal "%" followed by digits, "%%", text that looks like an escape, a
  // four-byte UTF-8 character, and non-Latin UTF-8 followed by "%25". percentEncode escapes every
  // "%", so a single decode restores each text.
  for (const std::string text : {"they say I'm 50% at fault", "%%", "%2F", "call me \xF0\x9F\x93\x9E",
                                 "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 %25"}) {
    Json args = Json::object();
    args["transcript"] = text;
    const SchemeRequest request{"POST", "/rpc/add_call",
                                {{"content-type", "application/octet-stream"},
                                 {"x-calvero-args", text::percentEncode(stringify(args))}},
                                "audio"};
    const auto input = decodeCommandRequest(request);
    ASSERT_TRUE(input.has_value()) << text;
    // Exact equality catches a double decode, which would turn "%2F" into "/".
    EXPECT_EQ(input->args["transcript"], text);
  }
}

TEST(SchemeRpcTest, RefusesMalformedRequests) {
  // The requests are a GET, a JSON array, truncated JSON, a bad path escape and an options array.
  // The last two have an empty body and no X-Calvero-Args, which parses as {}, so their headers
  // alone cause the failure.
  for (const SchemeRequest& request : {
           SchemeRequest{"GET", "/rpc/x", {}, ""},
           SchemeRequest{"POST", "/rpc/x", {{"content-type", "application/json"}}, "[1]"},
           SchemeRequest{"POST", "/rpc/x", {{"content-type", "application/json"}}, "{"},
           SchemeRequest{"POST", "/rpc/x", {{"content-type", "application/octet-stream"}, {"path", "%G1"}}, ""},
           SchemeRequest{"POST", "/rpc/x", {{"content-type", "application/octet-stream"}, {"options", "[]"}}, ""},
       }) {
    EXPECT_FALSE(decodeCommandRequest(request).has_value()) << request.method << " " << request.body;
  }
}

TEST(SchemeRpcTest, AnswersJsonBytesAndFailures) {
  // An output without bytes answers with its JSON result as compact text and status 200.
  auto json = commandResponse(CommandOutput{Json{{"a", 1}}, std::nullopt, "", ""});
  EXPECT_EQ(json.status, 200);
  EXPECT_EQ(json.body, R"({"a":1})");

  // The byte answer takes the output's media type and carries its bytes unchanged in the body.
  auto bytes = commandResponse(CommandOutput{Json(nullptr), std::string("PK"), "application/zip", "CV-1 — bundle.zip"});
  EXPECT_EQ(bytes.content_type, "application/zip");
  EXPECT_EQ(bytes.body, "PK");
  bool marked = false;
  for (const auto& [name, value] : bytes.headers) {
    if (name == "X-Calvero-Result") marked = value == "bytes";
    if (name == "Content-Disposition") {
      // The em dash becomes one "_" in the quoted name and three percent-encoded UTF-8 bytes in
      // filename*, and each space becomes %20.
      EXPECT_EQ(value, "attachment; filename=\"CV-1 _ bundle.zip\"; filename*=UTF-8''CV-1%20%E2%80%94%20bundle.zip");
    }
  }
  EXPECT_TRUE(marked);

  // Unknown maps to 404 and refused to 403.
  EXPECT_EQ(failureResponse(CallFailure::kUnknown, "unknown").status, 404);
  EXPECT_EQ(failureResponse(CallFailure::kRefused, "no").status, 403);
  auto failed = failureResponse(CallFailure::kFailed, "bad \"input\"");
  EXPECT_EQ(failed.status, 400);
  // The quotes in the message come back escaped by JSON stringify.
  EXPECT_EQ(failed.body, R"({"error":"bad \"input\""})");

  // Success wraps the value even when it is null; an unknown command adds the code
  // "unknown-command" beside the message.
  EXPECT_EQ(bridgeReply(CommandOutput{Json(nullptr), std::nullopt, "", ""}).dump(), R"({"ok":true,"value":null})");
  EXPECT_EQ(bridgeFailure(CallFailure::kUnknown, "x").dump(),
            R"({"ok":false,"error":{"message":"x","code":"unknown-command"}})");
}

}  // namespace
}  // namespace calvero::shell
