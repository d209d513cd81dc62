// The interface's files, carried compressed in the executable, and the one
// lookup that serves them to the desktop window and to browser mode.
//
// At build time asset_pack turns the interface's build folder into a table
// of entries: the key is the file's URL path ("/index.html",
// "/assets/index-1a2b3c4d.js"), the bytes are zlib-compressed and identical
// files share one copy. lookupAsset() picks the entry for a request path —
// the path itself, then the path with ".html", then with "/index.html", and
// else the entry page, so a path the table lacks is never an error — and
// returns the bytes decompressed with the content type their extension
// implies. HTML responses carry the content security policy.
//
// Everything here is pure and thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace calvero::assets {

struct AssetEntry {
  std::string_view key;          // the URL path, beginning with "/"
  const unsigned char* data;     // zlib stream
  size_t size;                   // of `data`
  size_t raw_size;               // of the decompressed bytes
};

struct AssetResponse {
  std::string key;           // the entry served
  std::string body;          // decompressed bytes
  std::string content_type;  // with "; charset=utf-8" for text
  std::string content_security_policy;  // set on HTML only
};

// The table generated from the interface's build.
std::span<const AssetEntry> embeddedAssets();

// The entry page's key.
inline constexpr std::string_view kEntryPage = "/index.html";

// The response for a request path; nullopt only when the table has no entry
// page either (an empty or broken table).
std::optional<AssetResponse> lookupAsset(std::span<const AssetEntry> table, std::string_view path);

// The content type for a key by its extension; application/octet-stream for
// an unknown one.
std::string_view contentTypeFor(std::string_view key);

// The desktop shell's schemes, named in the content policy: its command
// bridge and its local-file asset scheme, each with its local-host form.
inline constexpr std::string_view kBridgeScheme = "calvero-ipc";
inline constexpr std::string_view kFileScheme = "calvero-file";

// The content security policy of every HTML page. `csp_hosts` are the
// connect-src host patterns separated by white space; the font origins are
// the web-font style sheet service and the font file service.
std::string contentSecurityPolicy(std::string_view csp_hosts, std::string_view font_style_origin,
                                  std::string_view font_file_origin);

// The policy with this build's settings.
const std::string& buildContentSecurityPolicy();

}  // namespace calvero::assets
