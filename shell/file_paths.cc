/*
 * Turns a command's path argument into a filesystem path. Text that does not begin with a URL
 * scheme is taken as it stands. A "file:" URL is cut down, has its host checked and is
 * percent-decoded into an absolute path.
 */
#include "shell/file_paths.h"

#include "core/base/text.h"

namespace calvero::shell {
namespace {

namespace fs = std::filesystem;

// "scheme:" at the start, as a URL begins; an absolute path never does.
std::optional<std::string_view> urlScheme(std::string_view text) {
  if (text.empty() || !text::isAsciiLetter(static_cast<unsigned char>(text[0]))) return std::nullopt;
  // Scans letters, digits, '+', '-' and '.' up to the first ':'; any other character before that
  // means no scheme, so "relative/x.txt" and "/a:b" are plain paths.
  for (size_t i = 1; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ':') return text.substr(0, i);
    if (!text::isAsciiLetter(c) && !text::isAsciiDigit(c) && c != '+' && c != '-' && c != '.') break;
  }
  return std::nullopt;
}

Error invalid(std::string message) { return makeError(ErrorCode::kInvalidArgument, std::move(message)); }

}  // namespace


Result<fs::path> pathFromArgument(std::string_view text) {
  if (text.empty()) return invalid("the path is empty");
  if (text.find('\0') != std::string_view::npos) return invalid("the path holds a NUL character");
  const auto scheme = urlScheme(text);
  if (!scheme) return fs::path(std::string(text));
  if (!text::equalsIgnoreAsciiCase(*scheme, "file")) return invalid(std::string(kMustBeFileUrl));
  std::string_view rest = text.substr(scheme->size() + 1);
  // Query and fragment are cut before decoding, so an escaped "%23" survives as a literal '#' in
  // the name.
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !text::equalsIgnoreAsciiCase(host, "localhost")) {
      return invalid("a file URL naming another host cannot be used");
    }
    rest = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  }
  const auto decoded = text::percentDecode(rest);
  if (!decoded) return invalid("the file URL has a malformed escape");
  if (decoded->find('\0') != std::string::npos) return invalid("the path holds a NUL character");
  if (!decoded->starts_with('/')) return invalid("the file URL has no absolute path");
  return fs::path(*decoded);
}

}  // namespace calvero::shell
