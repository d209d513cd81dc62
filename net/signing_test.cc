/*
 * Tests the signing functions against fixed outputs: HMAC digests against published vectors,
 * percent-encoding of reserved, non-ASCII and NUL bytes, the inbox path built from both encoded
 * values, and signature headers for fixed and default seconds. The header tests also rebuild
 * "{t}." plus the path through hmacSha256Hex, so any change to the layout of the signed text makes
 * them fail.
 */
#include "net/signing.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "core/base/text.h"

namespace calvero {
namespace {

TEST(HmacSha256Hex, MatchesPublishedTestVectors) {
  // RFC 4231, test cases 1, 2, 6 and 7 (6 and 7 use a key longer than the
  // hash's block, which must be hashed first).
  const std::string long_key(131, '\xaa');
  // std::string keys and messages carry their exact byte length, so the repeated-byte keys and the
  // empty key reach hmacSha256Hex unchanged.
  struct Case {
    std::string key;
    std::string message;
    const char* hex;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {long_key, "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {long_key,
       "This is a test using a larger than block-size key and a larger than block-size data. "
       "The key needs to be hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
      // An empty key is legal HMAC, not "no key".
      {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
  };
  for (const auto& c : cases) {
    // Streaming the message names the failing case, since the loop has no index.
    EXPECT_EQ(hmacSha256Hex(c.key, c.message), c.hex) << c.message;
  }
}

TEST(PercentEncode, KeepsOnlyTheUnreservedCharacters) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"1970-01-01T00:00:00.000Z", "1970-01-01T00%3A00%3A00.000Z"},
      {"AZaz09-_.!~*'()", "AZaz09-_.!~*'()"},
      {"Harbor & Vale", "Harbor%20%26%20Vale"},
      {"a+b=c/d?e#f%g", "a%2Bb%3Dc%2Fd%3Fe%23f%25g"},
      {"\xc3\xbc", "%C3%BC"},                 // ü: one escape per UTF-8 byte
      {"\xe2\x98\x82", "%E2%98%82"},          // ☂
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(text::percentEncode(c.in), c.out) << c.in;
  // The length 3 keeps the embedded NUL, which a plain literal would end at, so the byte is
  // encoded as %00.
  EXPECT_EQ(text::percentEncode(std::string("a\0b", 3)), "a%00b");
}

TEST(InboxPathAndQuery, EncodesBothValues) {
  EXPECT_EQ(inboxPathAndQuery("acme", "1970-01-01T00:00:00.000Z"),
            "/api/inbox?firm=acme&since=1970-01-01T00%3A00%3A00.000Z");
  EXPECT_EQ(inboxPathAndQuery("Harbor & Vale", "2026-06-12T13:05:00.000Z"),
            "/api/inbox?firm=Harbor%20%26%20Vale&since=2026-06-12T13%3A05%3A00.000Z");
}

TEST(SignInboxRequest, SignsTheSecondAndTheEncodedPath) {
  // A firm key with a space, an ampersand and a non-ASCII letter: the
  // signature covers the encoded form, and the secret is taken as UTF-8.
  const std::string path = inboxPathAndQuery("Harbor & Vale \xc3\xbc", "1970-01-01T00:00:00.000Z");
  // ASSERT stops here because the expected signature below holds only for this exact encoded path.
  ASSERT_EQ(path, "/api/inbox?firm=Harbor%20%26%20Vale%20%C3%BC&since=1970-01-01T00%3A00%3A00.000Z");
  EXPECT_EQ(signInboxRequest("s3cret \xe2\x98\x82", path, 1781269500),
            "t=1781269500,v1=6b1d0f1d11bed4d9708903b6f764d0d60fd7d559fc236c254bca16c96aeb3cc2");
  // The signed text is the decimal second, a dot, then the path: t=7 gives
  // "7./api/inbox?firm=...".
  EXPECT_EQ(signInboxRequest("k", path, 7), "t=7,v1=" + hmacSha256Hex("k", "7." + path));
}

TEST(SignInboxRequest, SameSecondSameSignatureNextSecondDifferent) {
  const std::string path = inboxPathAndQuery("acme", "2026-06-12T13:05:00.000Z");
  const std::string first = signInboxRequest("secret", path, 1781269500);
  EXPECT_EQ(signInboxRequest("secret", path, 1781269500), first);
  const std::string next = signInboxRequest("secret", path, 1781269501);
  EXPECT_NE(next, first);
  // Thirteen characters are "t=", the ten digits of the second and the comma.
  EXPECT_EQ(next.substr(0, 13), "t=1781269501,");
  // Another query or another secret also changes it.
  EXPECT_NE(signInboxRequest("secret", inboxPathAndQuery("acme2", "x"), 1781269500), first);
  // The secret is the HMAC key, so changing it alone changes the signature.
  EXPECT_NE(signInboxRequest("secret2", path, 1781269500), first);
}

TEST(SignInboxRequest, DefaultsToTheCurrentUnixSecond) {
  const auto seconds = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  const std::string path = "/api/inbox?firm=a&since=b";
  // Two clock reads bracket the call, because the second can tick over while it runs.
  const int64_t before = seconds();
  const std::string header = signInboxRequest("secret", path);
  const int64_t after = seconds();
  ASSERT_EQ(header.substr(0, 2), "t=");
  const size_t comma = header.find(',');
  ASSERT_NE(comma, std::string::npos);
  // The digits between "t=" and the first comma are the second the function chose.
  const int64_t t = std::stoll(header.substr(2, comma - 2));
  EXPECT_GE(t, before);
  EXPECT_LE(t, after);
  // Passing the parsed second back must give the same header, so the default differs only in where
  // {t} comes from.
  EXPECT_EQ(header, signInboxRequest("secret", path, t));
}

}  // namespace
}  // namespace calvero
