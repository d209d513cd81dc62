/*
 * Serves the embedded interface files. A request path is resolved to a table entry by exact key or
 * by fallbacks. That entry's zlib stream is inflated into a fresh string, and its content type
 * comes from the key's last extension. HTML responses also carry the content security policy,
 * which is assembled once from the build's connect hosts and font origins and then shared by every
 * later call.
 */
#include "assets/asset_table.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <utility>

#include "build_config.h"

namespace calvero::assets {
namespace {

// A linear scan that compares keys exactly, case included, and returns the first match. It returns
// null when nothing matches, so an empty table always gives null.
const AssetEntry* findEntry(std::span<const AssetEntry> table, std::string_view key) {
  const auto it = std::find_if(table.begin(), table.end(),
                               [&](const AssetEntry& entry) { return entry.key == key; });
  return it == table.end() ? nullptr : &*it;
}

// Sizes the output from the recorded raw size up front, since uncompress writes into a destination
// that must already exist; an entry whose raw_size is 0 yields an empty string.
std::string inflate(const AssetEntry& entry) {
  std::string out(entry.raw_size, '\0');
  uLongf out_size = static_cast<uLongf>(out.size());
  const int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &out_size, entry.data,
                            static_cast<uLong>(entry.size));
  // The table is generated with the build; a stream that does not inflate to
  // its recorded size is a broken build, not an input error.
  assert(rc == Z_OK && out_size == entry.raw_size);
  (void)rc;
  out.resize(out_size);
  return out;
}

// Takes the text after the last dot, but only when that dot lies in the last path segment:
// "/dir.v2/noextension" gives an empty extension and "/archive.tar.gz" gives "gz".
std::string_view extensionOf(std::string_view key) {
  const size_t slash = key.rfind('/');
  const size_t dot = key.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return key.substr(dot + 1);
}

}  // namespace

// Matching is exact and case-sensitive, so "/LOGO.PNG", "gz" and an empty extension all fall
// through to application/octet-stream.
std::string_view contentTypeFor(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes = {{
      {"html", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"webmanifest", "application/manifest+json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"ico", "image/x-icon"},
      {"pdf", "application/pdf"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"txt", "text/plain; charset=utf-8"},
      {"wasm", "application/wasm"},
      {"map", "application/json"},
  }};
  const std::string_view extension = extensionOf(key);
  for (const auto& [name, type] : kTypes) {
    if (name == extension) return type;
  }
  return "application/octet-stream";
}

// Tries up to four keys and stops at the first hit. For "/docs" it tries "/docs", then
// "/docs.html", then "/docs/index.html". For "/docs/" the third try is "/docs//index.html", which
// misses, so the entry page answers.
std::optional<AssetResponse> lookupAsset(std::span<const AssetEntry> table, std::string_view path) {
  const std::string key = path.empty() || path == "/" ? std::string(kEntryPage) : std::string(path);
  const AssetEntry* entry = findEntry(table, key);
  if (!entry) entry = findEntry(table, key + ".html");
  if (!entry) entry = findEntry(table, key + "/index.html");
  if (!entry) entry = findEntry(table, kEntryPage);
  if (!entry) return std::nullopt;

  AssetResponse response;
  response.key = std::string(entry->key);
  response.body = inflate(*entry);
  response.content_type = std::string(contentTypeFor(entry->key));
  // The policy follows the content type, so the entry page carries it even when it answers as a
  // fallback.
  if (response.content_type.starts_with("text/html")) {
    response.content_security_policy = buildContentSecurityPolicy();
  }
  return response;
}

// The host list is split on spaces and tabs, and each token is appended after one space. Leading,
// trailing and repeated white space therefore drop out, and an empty list adds nothing to
// connect-src.
std::string contentSecurityPolicy(std::string_view csp_hosts, std::string_view font_style_origin,
                                  std::string_view font_file_origin) {
  const std::string bridge = std::string(kBridgeScheme) + ": http://" + std::string(kBridgeScheme) + ".localhost";
  const std::string files = std::string(kFileScheme) + ": http://" + std::string(kFileScheme) + ".localhost";
  std::string hosts;
  for (size_t pos = 0; pos < csp_hosts.size();) {
    const size_t start = csp_hosts.find_first_not_of(" \t", pos);
    if (start == std::string_view::npos) break;
    size_t end = csp_hosts.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = csp_hosts.size();
    hosts += ' ';
    hosts += csp_hosts.substr(start, end - start);
    pos = end;
  }
  std::string policy;
  policy += "default-src 'self' " + bridge;
  policy += "; img-src 'self' data: blob: " + files;
  policy += "; media-src 'self' blob: data:";
  policy += "; style-src 'self' 'unsafe-inline' " + std::string(font_style_origin);
  policy += "; font-src 'self' data: " + std::string(font_file_origin);
  policy += "; connect-src 'self' " + bridge + hosts;
  policy += "; worker-src 'self' blob:";
  return policy;
}

// Built on the first call into a function-local static, whose initialisation C++ runs once even
// when first calls race; the reference stays valid for the program's life.
const std::string& buildContentSecurityPolicy() {
  static const std::string policy =
      contentSecurityPolicy(build::kCspHosts, CALVERO_FONT_STYLE_ORIGIN, CALVERO_FONT_FILE_ORIGIN);
  return policy;
}

}  // namespace calvero::assets
