/*
 * Checks sha256Hex against known digests, including empty input, a million bytes and non-text
 * bytes. It then checks that feeding the same text to Sha256 in pieces of several sizes gives the
 * same digest as a single call.
 */
#include "export/digest.h"

#include <gtest/gtest.h>

#include <string>

namespace calvero {
namespace {

TEST(Sha256Hex, MatchesTheStandardTestVectors) {
  struct {
    std::string in, hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {std::string("\0\xFF", 2), "06eb7d6a69ee19e5fbdf749018d3d2abfa04bcbd1365db312eb86dc7169389b8"},
  };
  for (const auto& c : cases) {
    Result<std::string> hex = sha256Hex(c.in);
    ASSERT_TRUE(hex.has_value());
    // The input's size is printed instead of its contents, which can be binary or a million bytes
    // long.
    EXPECT_EQ(*hex, c.hex) << c.in.size();
  }
}

TEST(Sha256, InPiecesEqualsAtOnce) {
  const std::string text(100003, 'x');
  // 100003 is a multiple of neither 7 nor 4096, so the last piece is short (1 and 1699 bytes);
  // substr cuts it off at the end of the text. A piece of 1 byte and a single whole piece are the
  // two extremes.
  for (size_t piece : {1, 7, 4096, 100003}) {
    auto sha = Sha256::create();
    ASSERT_TRUE(sha.has_value());
    for (size_t at = 0; at < text.size(); at += piece) {
      ASSERT_TRUE(sha->update(asBytes(std::string_view(text).substr(at, piece))).has_value());
    }
    auto hex = sha->finishHex();
    ASSERT_TRUE(hex.has_value());
    EXPECT_EQ(*hex, *sha256Hex(text)) << piece;
  }
}

}  // namespace
}  // namespace calvero
