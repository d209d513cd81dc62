/*
 * Decodes requests that arrive on the application's scheme and builds the answers of both
 * carriers. A request path yields the command name through commandOfPath, and decodeCommandRequest
 * turns method, content type, headers and body into a CommandInput. A CommandOutput becomes a
 * scheme answer through commandResponse or a message-handler answer through bridgeReply. A
 * CallFailure becomes an HTTP status in failureResponse and an error code in bridgeFailure. No
 * state is kept between calls.
 */
#include "shell/scheme_rpc.h"

#include "core/base/text.h"
#include "core/records/json.h"
#include "shell/file_paths.h"

namespace calvero::shell {
namespace {

constexpr std::string_view kRpcPrefix = "/rpc/";

// Every decoding error made here carries kInvalidArgument.
Error invalid(std::string message) { return makeError(ErrorCode::kInvalidArgument, std::move(message)); }

// The map's keys are lower case, so callers pass lower-case names; a missing header reads as "",
// which parseObject then takes as {}.
std::string headerOf(const SchemeRequest& request, const std::string& name) {
  const auto it = request.headers.find(name);
  return it == request.headers.end() ? std::string() : it->second;
}

// Blank or whitespace-only text counts as no arguments and gives {}; "[1]" or a bare number parses
// but is refused, since only an object is accepted.
Result<Json> parseObject(std::string_view text, const char* what) {
  if (text::trim(text).empty()) return Json(Json::object());
  auto parsed = parseJson(text);
  if (!parsed) {
    std::string message = parsed.error().message;  // "is …": the arguments are plural
    // parseJson's "is …" message loses its first two characters, so "is X" becomes "the arguments
    // are X".
    return invalid(std::string(what) + " are" + message.substr(2));
  }
  Json value = std::move(*parsed);
  if (!value.is_object()) return invalid(std::string(what) + " must be a JSON object");
  return value;
}

// Parameters after ";" are dropped, then the rest is trimmed and lower-cased:
// "Application/Octet-Stream; x=y" gives "application/octet-stream".
std::string mediaTypeOf(std::string_view content_type) {
  return text::asciiLower(text::trim(content_type.substr(0, content_type.find(';'))));
}

// kFailed, and any value outside the enum, falls out of the switch to 400.
int statusOf(CallFailure failure) {
  switch (failure) {
    case CallFailure::kUnknown:
      return 404;
    case CallFailure::kRefused:
      return 403;
    case CallFailure::kFailed:
      break;
  }
  return 400;
}


}  // namespace

// Only one segment after "/rpc/" names a command. It is percent-decoded before the "/" check, so
// an escaped "%2F" is refused as well, and "/rpc/", a bad escape and any other prefix all give
// nullopt.
std::optional<std::string> commandOfPath(std::string_view path) {
  if (!path.starts_with(kRpcPrefix)) return std::nullopt;
  auto name = text::percentDecode(path.substr(kRpcPrefix.size()));
  if (!name || name->empty() || name->find('/') != std::string::npos) return std::nullopt;
  return name;
}

Result<CommandInput> decodeCommandRequest(const SchemeRequest& request) {
  if (request.method != "POST") return invalid("a command request must be a POST");
  CommandInput input;
  // With octet-stream the body is the payload and the arguments come from the header; any other or
  // missing content type makes the body the JSON arguments and leaves the payload empty.
  if (mediaTypeOf(headerOf(request, "content-type")) == "application/octet-stream") {
    const auto args_text = text::percentDecode(headerOf(request, "x-calvero-args"));
    if (!args_text) return invalid("the X-Calvero-Args header has a malformed escape");
    auto args = parseObject(*args_text, "the arguments");
    if (!args) return args.error();
    input.args = std::move(*args);
    input.payload = request.body;
  } else {
    auto args = parseObject(request.body, "the arguments");
    if (!args) return args.error();
    input.args = std::move(*args);
  }
  // The file system service's raw form: the path and options as headers.
  if (const auto path = request.headers.find("path"); path != request.headers.end()) {
    const auto decoded = text::percentDecode(path->second);
    if (!decoded) return invalid("the path header has a malformed escape");
    input.args["path"] = *decoded;
  }
  if (const auto options = request.headers.find("options"); options != request.headers.end()) {
    auto parsed = parseObject(options->second, "the options");
    if (!parsed) return parsed.error();
    input.args["options"] = std::move(*parsed);
  }
  return input;
}

// A spooled file or bytes make a byte answer, with the spool read first when both are set;
// otherwise the JSON result is sent with status 200.
SchemeResponse commandResponse(const CommandOutput& output) {
  SchemeResponse response;
  // no-store is set on every answer, failures included.
  response.headers.emplace_back("Cache-Control", "no-store");
  if (output.bytes || output.spooled) {
    response.content_type = output.media_type.empty() ? "application/octet-stream" : output.media_type;
    if (output.spooled) {
      // The window saves exports into the deliverables folder itself; a
      // download asked of it anyway is read whole.
      auto all = output.spooled->readAll();
      // A failed spool read turns the whole answer into a 400 failure, without the byte headers.
      if (!all) return failureResponse(CallFailure::kFailed, all.error().message);
      response.body = std::move(*all);
    } else {
      response.body = *output.bytes;
    }
    response.headers.emplace_back("X-Calvero-Result", "bytes");
    if (!output.file_name.empty()) {
      response.headers.emplace_back("Content-Disposition", attachmentDisposition(output.file_name));
    }
    return response;
  }
  response.content_type = "application/json; charset=utf-8";
  response.body = resultJsonText(output);
  return response;
}

SchemeResponse failureResponse(CallFailure failure, std::string_view message) {
  SchemeResponse response;
  response.status = statusOf(failure);
  response.content_type = "application/json; charset=utf-8";
  Json body = Json::object();
  // The message is made valid UTF-8 before stringify escapes it for JSON.
  body["error"] = text::sanitizeUtf8(message);
  response.body = stringify(body);
  response.headers.emplace_back("Cache-Control", "no-store");
  return response;
}

Json bridgeReply(const CommandOutput& output) {
  Json reply = Json::object();
  reply["ok"] = true;
  reply["value"] = resultJson(output);
  return reply;
}

Json bridgeFailure(CallFailure failure, std::string_view message) {
  Json error = Json::object();
  error["message"] = text::sanitizeUtf8(message);
  // kFailed gets no code field, only the message.
  if (failure == CallFailure::kUnknown) error["code"] = "unknown-command";
  if (failure == CallFailure::kRefused) error["code"] = "refused";
  Json reply = Json::object();
  reply["ok"] = false;
  reply["error"] = std::move(error);
  return reply;
}

// Builds both filename forms. The quoted one gets one "_" per control character, DEL, quote,
// backslash or non-ASCII code point, so "CV-1 — bundle.zip" becomes "CV-1 _ bundle.zip".
// filename*=UTF-8'' carries the full name percent-encoded with "-_.~" left as they are:
// "CV-1%20%E2%80%94%20bundle.zip".
std::string attachmentDisposition(std::string_view file_name) {
  std::string ascii;
  for (size_t i = 0; i < file_name.size();) {
    size_t len = 1;
    const char32_t c = text::decodeAt(file_name, i, &len);
    if (c < 0x20 || c == 0x7f || c == '"' || c == '\\' || c >= 0x80) {
      ascii += '_';
    } else {
      ascii += static_cast<char>(c);
    }
    // A reported length of 0 still advances one byte, so the loop always ends.
    i += len == 0 ? 1 : len;
  }
  return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + text::percentEncode(file_name, "-_.~");
}

}  // namespace calvero::shell
