/*
 * Reads a URL's scheme and bases two decisions on it: whether open_url may hand an address to the
 * system, and what the web view does with a navigation.
 */
#include "shell/opener_scope.h"

#include <array>

#include "core/base/text.h"

namespace calvero::shell {

std::string urlSchemeOf(std::string_view url) {
  if (url.empty() || !text::isAsciiLetter(static_cast<unsigned char>(url[0]))) return "";
  for (size_t i = 1; i < url.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    if (c == ':') return text::asciiLower(url.substr(0, i));
    if (!text::isAsciiLetter(c) && !text::isAsciiDigit(c) && c != '+' && c != '-' && c != '.') break;
  }
  return "";
}

Status checkOpenerScope(std::string_view url) {
  // An empty scheme matches none of these four.
  static constexpr std::array<std::string_view, 4> kAllowed = {"mailto", "tel", "http", "https"};
  const std::string scheme = urlSchemeOf(url);
  for (const auto allowed : kAllowed) {
    if (scheme == allowed) return Ok{};
  }
  return makeError(ErrorCode::kInvalidArgument,
                   "not allowed to open url " + text::sanitizeUtf8(url) +
                       " (only mailto, tel, http and https addresses are opened)");
}

// The checks run in order: the application's own scheme (compared in lower case, never when the
// scheme is empty), then about:blank exactly, then an in-scope address only when the user started
// the navigation.
Navigation decideNavigation(std::string_view url, bool user_gesture, std::string_view own_scheme) {
  const std::string scheme = urlSchemeOf(url);
  if (!scheme.empty() && scheme == text::asciiLower(own_scheme)) return Navigation::kLoad;
  if (url == "about:blank") return Navigation::kLoad;
  if (user_gesture && checkOpenerScope(url)) return Navigation::kOpenOutside;
  return Navigation::kIgnore;
}

}  // namespace calvero::shell
