// The command bridge's two carriers, as plain values.
//
// Small JSON calls travel through the page's script message handler: the
// page posts {command, args} and receives {ok: true, value} or
// {ok: false, error: {message, code?}}, code "unknown-command" when no one
// knows the name.
//
// Calls that carry bytes, and commands that answer with bytes, travel as a
// POST to the application's own scheme, "/rpc/{command}" (typed arrays do
// not cross the message handler). The body is the JSON arguments, or, for
// application/octet-stream, the payload with the arguments as percent-encoded
// JSON in X-Calvero-Args. A raw call of the file system service may instead
// name its path in the header "path" (percent-encoded) and its options in
// "options" (JSON). The answer is the JSON result (200), or the bytes with
// their media type and "X-Calvero-Result: bytes" (and a Content-Disposition
// when they have a file name); a refused call answers 403, an unknown command
// 404 and a failed one 400, each with {"error": message}.
//
// Everything here is pure and thread-safe.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.h"
#include "core/base/result.h"

namespace calvero::shell {

struct SchemeRequest {
  std::string method;
  std::string path;                            // without the query
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct SchemeResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // beside Content-Type
};

// What went wrong with a call, for the two carriers.
enum class CallFailure {
  kUnknown,   // no one knows the command
  kRefused,   // known, but not granted
  kFailed,    // decoding or the command itself failed
};

// The command a request path names ("/rpc/plugin%3Afs%7Cwrite_file" →
// "plugin:fs|write_file"), or nullopt when the path is not a command path.
std::optional<std::string> commandOfPath(std::string_view path);

// The arguments and payload of a command request.
Result<CommandInput> decodeCommandRequest(const SchemeRequest& request);

SchemeResponse commandResponse(const CommandOutput& output);
SchemeResponse failureResponse(CallFailure failure, std::string_view message);

// The message handler's answer.
Json bridgeReply(const CommandOutput& output);
Json bridgeFailure(CallFailure failure, std::string_view message);

// The Content-Disposition of a download named `file_name`.
std::string attachmentDisposition(std::string_view file_name);

}  // namespace calvero::shell
