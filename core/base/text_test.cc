/*
 * Table-driven gtest cases check the text helpers against hand-written bytes. Repair and UTF-16
 * conversion are checked by the exact U+FFFD bytes they produce (EF BF BD), and code-point
 * counting and cutting on a mix of two- and four-byte characters. The remaining cases cover
 * JavaScript trimming, Unicode lower case in several scripts, and percent-encoding both ways,
 * including a round trip of all 256 byte values.
 */
#include "core/base/text.h"

#include <gtest/gtest.h>

namespace calvero::text {
namespace {

TEST(SanitizeUtf8, ReplacesInvalidSequencesAndKeepsValidText) {
  struct {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},        // truncated euro sign
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong slash
  };
  // One U+FFFD is expected per byte that starts no valid sequence: the surrogate's ED fails on its
  // second byte, and its two continuation bytes then fail alone, giving three.
  for (const auto& c : cases) EXPECT_EQ(sanitizeUtf8(c.in), c.out) << c.in;
}

TEST(Utf16ToUtf8, DecodesBothByteOrders) {
  struct {
    std::string bytes;
    bool big_endian;
    std::string out;
  } cases[] = {
      {std::string("A\0n\0a\0", 6), false, "Ana"},
      {std::string("\0A\0n\0a", 6), true, "Ana"},
      {std::string("A\x01\xF3\0", 4), false, "Łó"},                    // U+0141 U+00F3
      {std::string("\xD8\x3D\xDE\x00", 4), true, "\xF0\x9F\x98\x80"},  // a surrogate pair: 😀
      {std::string("\x3D\xD8x\0", 4), false, "\xEF\xBF\xBDx"},          // an unpaired high surrogate
      {std::string("\x00\xDCx\0", 4), false, "\xEF\xBF\xBDx"},          // a low one alone
      {std::string("x\0y", 3), false, "x\xEF\xBF\xBD"},                   // an odd final byte
      {"", false, ""},
  };
  // The inputs are raw bytes with embedded zeros, so they are built with explicit lengths. The
  // big-endian D83D DE00 combines to U+1F600, and either half of a surrogate pair standing alone
  // becomes U+FFFD before the x that follows it.
  for (const auto& c : cases) EXPECT_EQ(utf16ToUtf8(c.bytes, c.big_endian), c.out) << c.out;
}

TEST(Text, CountsAndCutsInCodePoints) {
  const std::string s = "Jos\xC3\xA9 \xF0\x9F\x98\x80!";  // José 😀!
  // J, o, s, é, the space, the emoji and ! make seven code points in eleven bytes.
  EXPECT_EQ(codePointCount(s), 7u);
  // Code points 3 to 5 are é, the space and the emoji.
  EXPECT_EQ(substrChars(s, 3, 3), "\xC3\xA9 \xF0\x9F\x98\x80");
  // Index 5, the emoji, starts at byte 6, and mapping that offset back gives 5 again.
  EXPECT_EQ(indexOfByteOffset(s, byteOffsetOfIndex(s, 5)), 5u);
}

TEST(Text, TrimsJavaScriptWhiteSpace) {
  // U+00A0 leads and U+3000 trails; neither is ASCII white space.
  EXPECT_EQ(trim("\xC2\xA0\t hello \xE3\x80\x80\n"), "hello");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(collapseSpaces("a \t\n b"), "a b");
}

TEST(LowerCase, LowersEveryLetterInAnyScript) {
  struct {
    std::string in, out;
  } cases[] = {
      {"Curt HALE", "curt hale"},
      {"Łukasz Wójcik", "łukasz wójcik"},
      {"ZOË ÅNGSTRÖM-DELACROIX", "zoë ångström-delacroix"},
      {"Дмитрий ИВАНОВ", "дмитрий иванов"},
      {"王秀英", "王秀英"},                 // no case to change
      {"İpek", "i\xCC\x87pek"},          // İ: an i and a combining dot above
      {"a\xFF" "B", "a\xEF\xBF\xBD" "b"},  // an invalid byte is repaired
  };
  // The invalid byte becomes U+FFFD before lowering, and the B after it is still lowered.
  for (const auto& c : cases) EXPECT_EQ(lowerCase(c.in), c.out) << c.in;
}

TEST(Text, PercentEncodesBytesAndDecodesEscapes) {
  EXPECT_EQ(percentEncode("Harbor & Vale/é"), "Harbor%20%26%20Vale%2F%C3%A9");
  EXPECT_EQ(percentEncode("a'b(c)", "-_.~"), "a%27b%28c%29");
  EXPECT_EQ(percentDecode("Harbor%20%26%20Vale%2f%C3%A9"), "Harbor & Vale/\xC3\xA9");
  // Each input either has fewer than two characters after a % or has non-hex ones.
  for (const char* bad : {"%", "%4", "%zz", "100%"}) EXPECT_EQ(percentDecode(bad), std::nullopt) << bad;
}

// Every byte survives the way there and back, in any script; the encoded form
// is the one encodeURIComponent gives.
TEST(Text, PercentEncodingRoundTripsEveryCharacter) {
  struct Case {
    std::string text;
    std::string encoded;
  };
  const Case cases[] = {
      {"50% at fault", "50%25%20at%20fault"},
      {"%%", "%25%25"},
      {"%2F", "%252F"},
      {"\xF0\x9F\x98\x80", "%F0%9F%98%80"},                                  // an emoji
      {"\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7", "%D9%85%D8%B1%D8%AD%D8%A8%D8%A7"},  // Arabic
      {"{\"a\":\"b+c\"}", "%7B%22a%22%3A%22b%2Bc%22%7D"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(percentEncode(c.text), c.encoded) << c.text;
    // Encoding "%" as %25 is what makes decoding give back text that already held a % or an
    // escape-like "%2F".
    EXPECT_EQ(percentDecode(c.encoded), c.text) << c.encoded;
  }
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  // Every byte value from 0 to 255 must survive encoding and decoding, not only valid UTF-8.
  EXPECT_EQ(percentDecode(percentEncode(every_byte)), every_byte);
}

}  // namespace
}  // namespace calvero::text
