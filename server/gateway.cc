/*
 * Implements Gateway: admit() and handle() both start from refusal(), which checks the Host, then
 * the method each path takes and, for /rpc paths, the token. admit() adds framing checks on a POST
 * head (Content-Length present and single, no transfer or content coding, at most max_body), while
 * handle() passes an accepted request to handleCommand or handleAsset. handleCommand takes the
 * arguments from the JSON body, or from X-Calvero-Args when the body is an octet-stream payload,
 * calls options_.invoke and shapes its output as JSON, in-memory bytes or a spooled file. Every
 * refusal from admit() and every answer from handle() gets the common headers; error answers are
 * JSON objects with one "error" string.
 */
#include "server/gateway.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>

#include "core/base/text.h"
#include "core/records/json.h"

namespace calvero::server {
namespace {

// Sent with every answer: nothing may be sniffed, framed, embedded by
// another origin or told where it came from.
void addCommonHeaders(HttpResponse& response) {
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  response.headers.emplace_back("X-Frame-Options", "DENY");
  response.headers.emplace_back("Referrer-Policy", "no-referrer");
  response.headers.emplace_back("Cross-Origin-Resource-Policy", "same-origin");
}

// Takes JSON text that is already serialized; every JSON answer is marked no-store.
HttpResponse jsonTextAnswer(int status, std::string json_text) {
  HttpResponse response;
  response.status = status;
  response.content_type = "application/json; charset=utf-8";
  response.body = std::move(json_text);
  response.headers.emplace_back("Cache-Control", "no-store");
  return response;
}

HttpResponse jsonAnswer(int status, const Json& value) { return jsonTextAnswer(status, stringify(value)); }

HttpResponse errorAnswer(int status, std::string message) {
  Json body = Json::object();
  // The message is sanitized so that one quoting invalid UTF-8, such as an odd command name, still
  // makes valid JSON text.
  body["error"] = text::sanitizeUtf8(message);
  return jsonAnswer(status, body);
}

// Empty when the header is absent. With a repeated name, find yields one of the values, which is
// why hostAllowed and tokenValid first require exactly one.
std::string headerValue(const Headers& headers, const std::string& name) {
  const auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

// The media type of a Content-Type value, lower case, without parameters.
std::string mediaTypeOf(std::string_view content_type) {
  // Without a ";", npos keeps the whole value: "Application/JSON; charset=utf-8" becomes
  // "application/json".
  const size_t semicolon = content_type.find(';');
  return text::asciiLower(text::trim(content_type.substr(0, semicolon)));
}

// Compares without an early exit, so the time taken says nothing about how
// much of the token a guess got right.
bool constantTimeEquals(std::string_view a, std::string_view b) {
  // Only a length mismatch exits early; it tells nothing about the token's characters.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The arguments of a call with a payload: JSON that the page percent-encodes
// into X-Calvero-Args. The HTTP library of browser mode hands header values
// over already percent-decoded, and a second decoding would read a "%" of the
// arguments as an escape. The encoded form never opens with "{" (the page
// escapes it), so a value that does is the JSON itself.
std::optional<std::string> argsOfHeader(std::string_view value) {
  // Leading whitespace is ignored in the test for "{", but the untrimmed value is returned.
  if (text::trim(value).starts_with('{')) return std::string(value);
  return text::percentDecode(value);
}

bool validCommandName(std::string_view name) {
  // One to 64 characters, each a to z or "_": "export_all" passes, "Echo" and "a1" fail.
  return !name.empty() && name.size() <= 64 &&
         std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
}

Result<Json> parseArgs(std::string_view text) {
  // An empty or blank body or header means no arguments: an empty object.
  if (text::trim(text).empty()) return Json(Json::object());
  auto parsed = parseJson(text);
  if (!parsed) {
    // The reader says "is …"; the arguments are plural.
    return makeError(ErrorCode::kInvalidArgument, "the arguments are" + parsed.error().message.substr(2));
  }
  Json args = std::move(*parsed);
  if (!args.is_object()) return makeError(ErrorCode::kInvalidArgument, "the arguments must be a JSON object");
  return args;
}

// A file name made safe for a quoted header value: no control characters,
// quotes or backslashes; outside ASCII each character becomes "_".
std::string asciiFileName(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size();) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c >= 0x80) {
      size_t len = 1;
      text::decodeAt(name, i, &len);
      out += '_';
      // At least one byte is always skipped, so the loop ends even if decodeAt reports a length of
      // 0.
      i += std::max<size_t>(len, 1);
      continue;
    }
    out += (c < 0x20 || c == 0x7f || c == '"' || c == '\\') ? '_' : static_cast<char>(c);
    ++i;
  }
  return out;
}

// Bare "/rpc" also counts, so it gets the POST and token rules and then a 404 for its empty
// command name.
bool isCommandPath(std::string_view path) { return path.starts_with("/rpc/") || path == "/rpc"; }

// A Content-Length value: decimal digits only. A number too large to hold
// is the largest length there is.
std::optional<size_t> decimalLength(std::string_view value) {
  value = text::trim(value);
  // An empty value, as in "Content-Length: ", gives nullopt and so a 400.
  if (value.empty()) return std::nullopt;
  size_t length = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<size_t>(c - '0');
    // Saturates instead of wrapping: a 30-digit length stays at SIZE_MAX, which is above max_body
    // and earns 413, never a small wrapped number that would pass.
    length = length > (SIZE_MAX - digit) / 10 ? SIZE_MAX : length * 10 + digit;
  }
  return length;
}

// "512 MiB", "64 KiB" or "1000 bytes".
std::string sizeText(size_t bytes) {
  // 512 << 20 gives "512 MiB", 65536 gives "64 KiB", 1536 is no whole number of KiB and gives
  // "1536 bytes".
  if (bytes >= (size_t{1} << 20) && bytes % (size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

// Compares byte by byte after tolower, so "content-length" and "Content-Length" are one key to
// find, count and equal_range.
bool HeaderNameLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}



std::string attachmentDisposition(std::string_view file_name) {
  const std::string clean = text::sanitizeUtf8(file_name);
  // filename= carries the ASCII fallback; filename* carries the sanitized UTF-8 name
  // percent-encoded, with "-", "_", "." and "~" left as they are.
  return "attachment; filename=\"" + asciiFileName(clean) + "\"; filename*=UTF-8''" + text::percentEncode(clean, "-_.~");
}

Gateway::Gateway(GatewayOptions options) : options_(std::move(options)) {}

bool Gateway::hostAllowed(const HttpRequest& request) const {
  // A Host header that is missing or repeated is refused outright.
  if (request.headers.count("Host") != 1) return false;
  const std::string host = headerValue(request.headers, "Host");
  const std::string port = std::to_string(options_.port);
  return host == "127.0.0.1:" + port || host == "localhost:" + port;
}

bool Gateway::tokenValid(const HttpRequest& request) const {
  if (request.headers.count("X-Calvero-Token") != 1) return false;
  // An empty token refuses every command, so an empty header can never match an unset token.
  return !options_.token.empty() &&
         constantTimeEquals(headerValue(request.headers, "X-Calvero-Token"), options_.token);
}

std::optional<HttpResponse> Gateway::refusal(const HttpRequest& request) const {
  // The Host is checked first, so a request for another host gets this 403 whatever its path,
  // method or token.
  if (!hostAllowed(request)) return errorAnswer(403, "this address is not served here");
  if (isCommandPath(request.path)) {
    if (request.method != "POST") {
      HttpResponse response = errorAnswer(405, "commands are sent with POST");
      response.headers.emplace_back("Allow", "POST");
      return response;
    }
    if (!tokenValid(request)) return errorAnswer(403, "this request lacks the token of this run");
  } else if (request.method != "GET" && request.method != "HEAD") {
    HttpResponse response = errorAnswer(405, "the interface's files are read with GET");
    response.headers.emplace_back("Allow", "GET, HEAD");
    return response;
  }
  return std::nullopt;
}

std::optional<HttpResponse> Gateway::admit(const HttpRequest& head) const {
  std::optional<HttpResponse> response = refusal(head);
  // Only a command request has a body worth reading; the interface's files
  // are read with GET and HEAD, whose bodies are never read.
  if (!response && head.method == "POST") {
    const auto lengths = head.headers.equal_range("Content-Length");
    const std::string encoding = text::asciiLower(text::trim(headerValue(head.headers, "Content-Encoding")));
    // Any Transfer-Encoding, whatever its value, or no Content-Length at all, gives 411.
    if (head.headers.count("Transfer-Encoding") > 0 || lengths.first == lengths.second) {
      response = errorAnswer(411, "send the body with a Content-Length");
    } else if (std::next(lengths.first) != lengths.second) {
      response = errorAnswer(400, "the request has more than one Content-Length");
    } else if (!encoding.empty() && encoding != "identity") {
      response = errorAnswer(415, "send the body uncompressed");
    } else {
      const std::optional<size_t> length = decimalLength(lengths.first->second);
      if (!length) {
        response = errorAnswer(400, "the Content-Length is not a number of bytes");
      } else if (*length > options_.max_body) {
        response = errorAnswer(413, "This is too large to send: Calvero takes at most " +
                                        sizeText(options_.max_body) + " in one request.");
      }
    }
  }
  // nullopt means the body may be read; only a refusal gets headers here, as handle() adds them to
  // accepted requests.
  if (response) addCommonHeaders(*response);
  return response;
}

HttpResponse Gateway::handle(HttpRequest request) const {
  HttpResponse response;
  // handle() repeats the refusal checks itself, so it does not depend on admit() having run first.
  if (auto refused = refusal(request)) {
    response = std::move(*refused);
  } else if (isCommandPath(request.path)) {
    // Drops the five characters of "/rpc/"; for bare "/rpc" min keeps the index at 4, giving an
    // empty name and so a 404.
    const std::string command = request.path.substr(std::min<size_t>(5, request.path.size()));
    response = handleCommand(std::move(request), command);
  } else {
    response = handleAsset(request);
  }
  addCommonHeaders(response);
  return response;
}

HttpResponse Gateway::handleCommand(HttpRequest request, std::string_view command) const {
  if (!validCommandName(command) || !options_.command_names.contains(command)) {
    return errorAnswer(404, "unknown command \"" + text::sanitizeUtf8(command) + "\"");
  }

  CommandInput input;
  const std::string media_type = mediaTypeOf(headerValue(request.headers, "Content-Type"));
  Result<Json> args = Json::object();
  // An octet-stream body is the payload and the arguments come from the header; a JSON body, or an
  // empty body with no Content-Type, is the arguments; any other type, such as text/plain, gets
  // 415.
  if (media_type == "application/octet-stream") {
    const auto decoded = argsOfHeader(headerValue(request.headers, "X-Calvero-Args"));
    if (!decoded) return errorAnswer(400, "the X-Calvero-Args header is not percent-encoded");
    args = parseArgs(*decoded);
    input.payload = std::move(request.body);
  } else if (media_type == "application/json" || (media_type.empty() && request.body.empty())) {
    args = parseArgs(request.body);
  } else {
    return errorAnswer(415, "send the arguments as application/json or a payload as application/octet-stream");
  }
  if (!args) return errorAnswer(400, args.error().message);
  input.args = std::move(*args);

  const Result<CommandOutput> output = options_.invoke(command, input);
  // A command's failure is answered 400 with its own message.
  if (!output) return errorAnswer(400, output.error().message);
  // With neither bytes nor a spooled file, the result is answered as JSON.
  if (!output->bytes && !output->spooled) return jsonTextAnswer(200, resultJsonText(*output));

  HttpResponse response;
  response.content_type = output->media_type.empty() ? "application/octet-stream" : output->media_type;
  // A spooled file wins when both bytes and a file are set.
  if (output->spooled) {
    response.body_file = output->spooled;
  } else {
    response.body = *output->bytes;
  }
  response.headers.emplace_back("X-Calvero-Result", "bytes");
  response.headers.emplace_back("Cache-Control", "no-store");
  if (!output->file_name.empty()) {
    response.headers.emplace_back("Content-Disposition", attachmentDisposition(output->file_name));
  }
  return response;
}

HttpResponse Gateway::handleAsset(const HttpRequest& request) const {
  const auto asset = assets::lookupAsset(options_.assets, request.path);
  if (!asset) return errorAnswer(404, "no such file");
  HttpResponse response;
  response.content_type = asset->content_type;
  response.body = asset->body;
  if (!asset->content_security_policy.empty()) {
    response.headers.emplace_back("Content-Security-Policy", asset->content_security_policy);
  }
  // Hashed files never change under their name; everything else is checked.
  response.headers.emplace_back("Cache-Control", asset->key.starts_with("/assets/")
                                                     ? "public, max-age=31536000, immutable"
                                                     : "no-cache");
  return response;
}

}  // namespace calvero::server
