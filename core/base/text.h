// Small text helpers shared by the core: UTF-8 repair, code-point positions,
// JavaScript-compatible white space and trimming, ASCII case folding and the
// Unicode lower case of names.
//
// Caller text is UTF-8. Positions and lengths that the rules count in
// characters are counted in code points. All functions are pure and
// thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calvero::text {

// Whether the text is valid UTF-8 (no overlong forms, surrogates or code
// points past U+10FFFF).
bool isValidUtf8(std::string_view s);

// The text with every invalid UTF-8 sequence replaced by U+FFFD; valid text
// comes back unchanged.
std::string sanitizeUtf8(std::string_view s);

// Decodes the code point that starts at byte `pos` of valid UTF-8 text and
// stores its length in bytes in `*len`.
char32_t decodeAt(std::string_view s, size_t pos, size_t* len);

// Appends the UTF-8 encoding of `cp`.
void appendUtf8(std::string& out, char32_t cp);

// UTF-16 text, little- or big-endian and without its byte-order mark, as
// UTF-8. An unpaired surrogate and a final odd byte become U+FFFD, so the
// result is always valid UTF-8.
std::string utf16ToUtf8(std::string_view bytes, bool big_endian);

// Number of code points in valid UTF-8 text.
size_t codePointCount(std::string_view s);

// Byte offset of the code point with index `index` (clamped to the end).
size_t byteOffsetOfIndex(std::string_view s, size_t index);

// Code-point index of the byte offset `offset` (which must start a code point).
size_t indexOfByteOffset(std::string_view s, size_t offset);

// The code points [start, start + count) of valid UTF-8 text.
std::string_view substrChars(std::string_view s, size_t start, size_t count);

// JavaScript's white space (\s): the ASCII spaces, U+00A0, U+1680,
// U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000 and U+FEFF.
bool isJsSpace(char32_t cp);

// Whether a character belongs to a word: the letters, combining marks and
// digits of every script (王秀英 or Дмитрий is one word, and a vowel sign
// does not split one).
bool isWordCharacter(char32_t cp);

// String.prototype.trim and its one-sided forms.
std::string_view trim(std::string_view s);
std::string_view trimStart(std::string_view s);
std::string_view trimEnd(std::string_view s);

// ASCII-only case changes (other characters are left as they are).
std::string asciiLower(std::string_view s);
std::string asciiUpper(std::string_view s);
bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b);

// Lower case for every letter that has one, in any script, as JavaScript's
// toLowerCase gives it: Unicode's simple mapping, and İ (U+0130) as i with a
// combining dot above. Invalid UTF-8 is repaired first (see sanitizeUtf8).
//   lowerCase("Łukasz WÓJCIK") → "łukasz wójcik"
std::string lowerCase(std::string_view s);

inline bool isAsciiWordChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
inline bool isAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool isAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Percent-encoding of the text's bytes: ASCII letters, digits and the
// characters of `keep` stay, every other byte becomes "%" and two upper-case
// hexadecimal digits. The default `keep` gives encodeURIComponent.
std::string percentEncode(std::string_view s, std::string_view keep = "-_.!~*'()");

// Decodes %XX escapes (either case); nothing for a malformed escape.
std::optional<std::string> percentDecode(std::string_view s);

// Splits at every occurrence of `sep` (empty pieces kept).
std::vector<std::string_view> split(std::string_view s, char sep);

// Joins with `sep`.
std::string join(const std::vector<std::string>& parts, std::string_view sep);

// Every run of JavaScript white space collapsed to one space (not trimmed).
std::string collapseSpaces(std::string_view s);

}  // namespace calvero::text
