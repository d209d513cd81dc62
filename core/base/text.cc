/*
 * UTF-8 validation, repair and decoding sit underneath everything else here: validSequenceLength
 * decides what is valid, isValidUtf8 and sanitizeUtf8 walk text with it, and decodeAt and
 * appendUtf8 convert single code points for the trimming, lowering and UTF-16 conversion built on
 * them. Positions are counted in code points by skipping continuation bytes (10xxxxxx), so the
 * counting and cutting helpers expect valid input. The remaining helpers do ASCII case changes,
 * percent-encoding, splitting and joining.
 */
#include "core/base/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <utf8proc.h>

namespace calvero::text {
namespace {

// Written wherever a byte or a UTF-16 unit cannot be decoded.
constexpr char32_t kReplacement = 0xFFFD;

// Length of the valid UTF-8 sequence at `pos`, or 0 when it is not valid.
size_t validSequenceLength(std::string_view s, size_t pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return 1;
  size_t len = 0;
  // These bounds apply to the second byte only, and later bytes always take 0x80..0xBF. Narrowing
  // them rejects overlong and out-of-range forms: after E0 the second byte must be at least A0,
  // after F0 at least 90, after F4 at most 8F (capping at U+10FFFF), and after ED at most 9F.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid, so a trailing "E2 82" fails here.
  if (pos + len > s.size()) return 0;
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    const unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
    if (b < l || b > h) return 0;
  }
  return len;
}

}  // namespace

bool isValidUtf8(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    // Runs of ASCII, the common case, are checked eight bytes at a time.
    if (pos + 8 <= s.size()) {
      // memcpy reads the eight bytes with no alignment requirement, and because the mask sets the
      // high bit of every byte, byte order does not matter; a zero result means all eight are
      // ASCII.
      uint64_t word;
      std::memcpy(&word, s.data() + pos, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        pos += 8;
        continue;
      }
    }
    const size_t len = validSequenceLength(s, pos);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

std::string sanitizeUtf8(std::string_view s) {
  // Valid text, the usual case, is copied whole without the byte-by-byte walk.
  if (isValidUtf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    const size_t len = validSequenceLength(s, pos);
    // Only one byte is replaced per failure, so each byte that starts no valid sequence gets its
    // own U+FFFD: a cut-off "E2 82" gives two.
    if (len == 0) {
      appendUtf8(out, kReplacement);
      ++pos;
    } else {
      out.append(s.substr(pos, len));
      pos += len;
    }
  }
  return out;
}

char32_t decodeAt(std::string_view s, size_t pos, size_t* len) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  // The length comes from the lead byte alone and continuation bytes are not checked, hence the
  // valid-UTF-8 precondition; clamping keeps a sequence cut by the end from reading past it.
  size_t n = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  if (pos + n > s.size()) n = s.size() - pos;
  *len = n;
  // A one-byte length with the high bit set can only come from that clamp, so it decodes to
  // U+FFFD.
  if (n == 1) return b0 < 0x80 ? b0 : kReplacement;
  // 0x7F >> n keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
  // For C3 A9 this gives 0x03, then (0x03 << 6) | 0x29 = U+00E9.
  char32_t cp = b0 & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3F);
  return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
  // The range of cp picks the length: below 0x80 one byte, below 0x800 two, below 0x10000 three,
  // otherwise four, with each continuation byte carrying six bits.
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string utf16ToUtf8(std::string_view bytes, bool big_endian) {
  std::string out;
  // A two-byte unit yields at most three UTF-8 bytes, and a surrogate pair's four bytes yield
  // four, so one and a half times the input is enough.
  out.reserve(bytes.size() + bytes.size() / 2);
  const size_t units = bytes.size() / 2;
  auto unit = [&](size_t i) -> char32_t {
    const auto first = static_cast<unsigned char>(bytes[2 * i]);
    const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
    return big_endian ? (char32_t{first} << 8) | second : (char32_t{second} << 8) | first;
  };
  for (size_t i = 0; i < units; ++i) {
    const char32_t u = unit(i);
    // A high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = U+1F600, and the low unit is then skipped.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      appendUtf8(out, kReplacement);
    } else {
      appendUtf8(out, u);
    }
  }
  // An odd final byte is not counted in units and cannot form one.
  if (bytes.size() % 2 != 0) appendUtf8(out, kReplacement);
  return out;
}

size_t codePointCount(std::string_view s) {
  size_t count = 0;
  for (char c : s) {
    // Every byte that is not a continuation byte starts a code point.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

size_t byteOffsetOfIndex(std::string_view s, size_t index) {
  size_t seen = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (seen == index) return i;
      ++seen;
    }
  }
  // An index at or past the number of code points clamps to the end.
  return s.size();
}

size_t indexOfByteOffset(std::string_view s, size_t offset) {
  if (offset > s.size()) offset = s.size();
  return codePointCount(s.substr(0, offset));
}

std::string_view substrChars(std::string_view s, size_t start, size_t count) {
  const size_t b = byteOffsetOfIndex(s, start);
  const std::string_view rest = s.substr(b);
  // The count is measured from the cut start, so both ends clamp, and a start past the end gives
  // an empty view.
  return rest.substr(0, byteOffsetOfIndex(rest, count));
}

bool isWordCharacter(char32_t cp) {
  // Letters, marks and numbers of every category count; punctuation, symbols, separators and
  // controls do not, including the connector "_".
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN: case UTF8PROC_CATEGORY_MC: case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

bool isJsSpace(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      // U+2000..U+200A is tested as a range rather than listed.
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view trimStart(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    size_t len = 0;
    if (!isJsSpace(decodeAt(s, pos, &len))) break;
    pos += len;
  }
  return s.substr(pos);
}

std::string_view trimEnd(std::string_view s) {
  size_t end = s.size();
  while (end > 0) {
    size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t len = 0;
    if (!isJsSpace(decodeAt(s, start, &len))) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trimEnd(trimStart(s)); }

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string asciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Only A–Z fold; every other byte, including non-ASCII ones, must match exactly.
bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string lowerCase(std::string_view s) {
  // Pure ASCII takes the byte-wise path, which gives the same result as the Unicode mapping.
  if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return asciiLower(s);
  }
  // Repairing first means decodeAt, which trusts its input, only sees valid sequences.
  const std::string valid = sanitizeUtf8(s);
  std::string out;
  out.reserve(valid.size());
  for (size_t pos = 0; pos < valid.size();) {
    size_t len = 0;
    const char32_t cp = decodeAt(valid, pos, &len);
    pos += len;
    if (cp == 0x130) {  // İ lowers to i with a combining dot above
      out += "i\xCC\x87";
      continue;
    }
    // Unicode's simple mapping, which utf8proc_tolower applies, returns characters without a lower
    // case unchanged, so 王 stays 王.
    appendUtf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
  }
  return out;
}

std::string percentEncode(std::string_view s, std::string_view keep) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    // Letters and digits are always kept, and keep only adds to them. The unsigned byte indexes
    // kHex by its high and low nibble, so é (C3 A9) becomes %C3%A9.
    if (isAsciiLetter(c) || isAsciiDigit(c) || keep.find(ch) != std::string_view::npos) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::optional<std::string> percentDecode(std::string_view s) {
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    // An escape needs two characters after the %, so "100%" and "%4" fail here.
    if (i + 2 >= s.size()) return std::nullopt;
    const int high = hex(s[i + 1]);
    const int low = hex(s[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // For "%2f", 2 * 16 + 15 = 47, a slash.
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // The last piece is whatever follows the final separator: "a,,b" gives "a", "" and "b", a
  // trailing separator gives an empty last piece, and empty input gives one empty piece.
  while (true) {
    const size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out.append(sep);
    out.append(parts[i]);
  }
  return out;
}

std::string collapseSpaces(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool in_space = false;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t len = 0;
    const char32_t cp = decodeAt(s, pos, &len);
    if (isJsSpace(cp)) {
      // Only the first space of a run is written, so a leading or trailing run remains as one
      // space.
      if (!in_space) out.push_back(' ');
      in_space = true;
    } else {
      out.append(s.substr(pos, len));
      in_space = false;
    }
    pos += len;
  }
  return out;
}

}  // namespace calvero::text
