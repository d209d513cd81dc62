/*
 * Tests the asset lookup against a small table built in memory, then checks the table generated
 * from the interface's build. TestTable compresses each text as the packer does. It keeps the keys
 * and compressed blobs in its own vectors, so the AssetEntry views it hands out point into storage
 * owned by the TestTable. sampleTable keeps one such table in a function-local static that the
 * lookup tests share.
 */
#include "assets/asset_table.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace calvero::assets {
namespace {

// A table built in the test: the keys and texts given, compressed as the
// generator does.
using Files = std::vector<std::pair<std::string, std::string>>;

class TestTable {
 public:
  // Compresses at level 9 into a buffer of compressBound size, then shrinks it to the length
  // compress2 reports. The entries are built in a second loop, after every vector is full, because
  // growing keys_ or blobs_ can move their strings and would leave earlier views dangling.
  explicit TestTable(const Files& files) {
    for (const auto& [key, text] : files) {
      uLongf size = compressBound(static_cast<uLong>(text.size()));
      std::string packed(size, '\0');
      compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                static_cast<uLong>(text.size()), 9);
      packed.resize(size);
      keys_.push_back(key);
      blobs_.push_back(std::move(packed));
      raw_sizes_.push_back(text.size());
    }
    for (size_t i = 0; i < keys_.size(); ++i) {
      entries_.push_back({keys_[i], reinterpret_cast<const unsigned char*>(blobs_[i].data()), blobs_[i].size(),
                          raw_sizes_[i]});
    }
  }
  // The span views entries_, so it is usable only while this TestTable lives.
  std::span<const AssetEntry> entries() const { return entries_; }

 private:
  std::vector<std::string> keys_;
  std::vector<std::string> blobs_;
  std::vector<size_t> raw_sizes_;
  std::vector<AssetEntry> entries_;
};

// "/empty.txt" holds zero bytes, which exercises a raw_size of 0 through compression and
// inflation.
const TestTable& sampleTable() {
  static const TestTable table(Files{
      {"/index.html", "<!doctype html><title>entry</title>"},
      {"/guide.html", "<p>guide</p>"},
      {"/docs/index.html", "<p>docs</p>"},
      {"/assets/index-1a2b3c4d.js", "console.log(1)"},
      {"/favicon.png", "\x89PNG\r\n\x1a\n"},
      {"/empty.txt", ""},
  });
  return table;
}

// Each case pairs a request path with the key that must answer it. Exact keys win, and bare names
// find their .html or /index.html file. Anything else, including a key written in another case,
// lands on the entry page.
TEST(LookupAsset, ServesKeysThenHtmlThenIndexThenTheEntryPage) {
  struct Case {
    const char* path;
    const char* key;
  } cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/index-1a2b3c4d.js", "/assets/index-1a2b3c4d.js"},
      {"/guide", "/guide.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/index.html"},  // "/docs//index.html" is no key
      {"/missing.js", "/index.html"},
      {"/a/b/c", "/index.html"},
      {"/INDEX.HTML", "/index.html"},  // keys are exact; the fallback still answers
      {"/empty.txt", "/empty.txt"},
  };
  // ASSERT_TRUE ends the test at the first path with no response, before the key check would read
  // an empty optional.
  for (const Case& c : cases) {
    const auto response = lookupAsset(sampleTable().entries(), c.path);
    ASSERT_TRUE(response.has_value()) << c.path;
    EXPECT_EQ(response->key, c.key) << c.path;
  }
}

// A path the table lacks must return the entry page's inflated body with the HTML type and the
// build's policy. The PNG bytes must come back unchanged with no policy, and the empty file must
// inflate to an empty body.
TEST(LookupAsset, DecompressesWithTheContentTypeAndPolicyOnHtmlOnly) {
  const auto page = lookupAsset(sampleTable().entries(), "/nowhere");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->body, "<!doctype html><title>entry</title>");
  EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
  EXPECT_EQ(page->content_security_policy, buildContentSecurityPolicy());

  const auto icon = lookupAsset(sampleTable().entries(), "/favicon.png");
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->body, std::string("\x89PNG\r\n\x1a\n"));
  EXPECT_EQ(icon->content_type, "image/png");
  EXPECT_EQ(icon->content_security_policy, "");

  EXPECT_EQ(lookupAsset(sampleTable().entries(), "/empty.txt")->body, "");
}

// With no "/index.html" in this table every fallback misses, so only an exact key gets an answer.
TEST(LookupAsset, WithoutAnEntryPageAnUnknownPathHasNoAnswer) {
  const TestTable table(Files{{"/a.js", "1"}});
  EXPECT_FALSE(lookupAsset(table.entries(), "/b.js").has_value());
  EXPECT_TRUE(lookupAsset(table.entries(), "/a.js").has_value());
}

// Covers extensions in the type list, a key with no dot, a dot only in a folder name, and a double
// extension whose last part is unknown.
TEST(ContentTypeFor, NamesTheTypeByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/core-1a2b3c4d.js", "text/javascript; charset=utf-8"},
      {"/assets/index-1a2b3c4d.css", "text/css; charset=utf-8"},
      {"/brand/calvero-mark.svg", "image/svg+xml"},
      {"/icon-32.png", "image/png"},
      {"/quick-start.pdf", "application/pdf"},
      {"/manifest.webmanifest", "application/manifest+json"},
      {"/noextension", "application/octet-stream"},
      {"/dir.v2/noextension", "application/octet-stream"},
      {"/archive.tar.gz", "application/octet-stream"},
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(contentTypeFor(key), type) << key;
}

// The host list mixes leading spaces, a tab and a trailing space; each host must appear once in
// connect-src, separated by single spaces.
TEST(ContentSecurityPolicy, ListsEachDirectiveWithItsSources) {
  EXPECT_EQ(contentSecurityPolicy("  https://*.line.example\thttps://a.example https://b.example ",
                                  "https://fonts.example", "https://files.example"),
            "default-src 'self' calvero-ipc: http://calvero-ipc.localhost; "
            "img-src 'self' data: blob: calvero-file: http://calvero-file.localhost; "
            "media-src 'self' blob: data:; "
            "style-src 'self' 'unsafe-inline' https://fonts.example; "
            "font-src 'self' data: https://files.example; "
            "connect-src 'self' calvero-ipc: http://calvero-ipc.localhost https://*.line.example "
            "https://a.example https://b.example; "
            "worker-src 'self' blob:");
  // No script-src: scripts fall under default-src, so inline scripts never run.
  EXPECT_EQ(buildContentSecurityPolicy().find("script-src"), std::string::npos);
  EXPECT_EQ(buildContentSecurityPolicy().find("unsafe-eval"), std::string::npos);
}

// The table built from the interface.
TEST(EmbeddedAssets, HoldTheInterfaceUnderItsKeys) {
  // Checks the fixed file names the build must produce. It then requires every key under /assets/
  // to be one of three stems with an eight-character hash and a .js or .css extension.
  const auto table = embeddedAssets();
  std::set<std::string> keys;
  for (const AssetEntry& entry : table) keys.insert(std::string(entry.key));
  for (const char* key :
       {"/index.html", "/manifest.webmanifest", "/favicon.png", "/apple-touch-icon.png", "/icon-16.png",
        "/icon-32.png", "/icon-64.png", "/icon-128.png", "/icon-192.png", "/icon-256.png", "/icon-512.png",
        "/icon-1024.png", "/icon-maskable-512.png", "/brand/calvero-mark.svg",
        "/brand/calvero-mark-transparent.svg", "/brand/calvero-mark-transparent-1024.png",
        "/brand/calvero-icon-256.png", "/brand/calvero-lockup-horizontal.svg",
        "/brand/calvero-lockup-horizontal.png"}) {
    EXPECT_TRUE(keys.count(key)) << key;
  }
  const std::regex hashed(R"(/assets/(index|core|rpc)-[A-Za-z0-9_-]{8}\.(js|css))");
  int scripts = 0;
  for (const std::string& key : keys) {
    if (key.starts_with("/assets/")) {
      EXPECT_TRUE(std::regex_match(key, hashed)) << key;
      ++scripts;
    }
  }
  EXPECT_GE(scripts, 2);  // the bundle (the command wrappers within it) and its style sheet
}

// The root, "/index.html" and an unknown route must return the same body, and that page must load
// its script and style sheet from hashed files under /assets/.
TEST(EmbeddedAssets, ServeOneEntryPageThatLoadsOnlyItsOwnFiles) {
  const auto table = embeddedAssets();
  const auto root = lookupAsset(table, "/");
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(root->body, lookupAsset(table, "/index.html")->body);
  EXPECT_EQ(root->body, lookupAsset(table, "/matters/unknown")->body);
  EXPECT_FALSE(root->content_security_policy.empty());

  const std::string& page = root->body;
  EXPECT_NE(page.find("<html lang=\"en\">"), std::string::npos);
  EXPECT_NE(page.find("content=\"Calvero — Legal intake &amp; matter records. Powered by Veltrix.\""),
            std::string::npos);
  EXPECT_NE(page.find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_TRUE(std::regex_search(page, std::regex(R"(<script type="module" crossorigin src="/assets/index-[^"]+\.js"></script>)")));
  EXPECT_TRUE(std::regex_search(page, std::regex(R"(<link rel="stylesheet" crossorigin href="/assets/index-[^"]+\.css">)")));
  // Every script of the page comes from a file: the policy forbids inline ones.
  EXPECT_FALSE(std::regex_search(page, std::regex(R"(<script(?![^>]*\bsrc=)[^>]*>)")));
}

// Equal data pointers show the packer stored the favicon and the 32-pixel icon as one copy; their
// inflated bodies must then match too.
TEST(EmbeddedAssets, StoreIdenticalFilesOnce) {
  const auto table = embeddedAssets();
  const AssetEntry* favicon = nullptr;
  const AssetEntry* icon = nullptr;
  for (const AssetEntry& entry : table) {
    if (entry.key == "/favicon.png") favicon = &entry;
    if (entry.key == "/icon-32.png") icon = &entry;
  }
  ASSERT_TRUE(favicon && icon);
  EXPECT_EQ(favicon->data, icon->data);
  EXPECT_EQ(lookupAsset(table, "/favicon.png")->body, lookupAsset(table, "/icon-32.png")->body);
}

}  // namespace
}  // namespace calvero::assets
