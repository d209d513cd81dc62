// A strict JSON reader that hands each value to a handler as it is read, for
// the transcript import: it reads JSON line arrays several times faster than
// a general-purpose parser because it keeps no document and copies a string
// only when it holds an escape.
//
// It accepts exactly what nlohmann::json::sax_parse accepts (RFC 8259, a
// leading UTF-8 byte-order mark skipped, white space around the document,
// nothing after it) and reports the same events in the same order, so that
// either can read a document with the same result:
//   - numbers are doubles: a whole number that fits a 64-bit integer is that
//     integer converted ("-0" is 0); any other number is the nearest double,
//     and one too large for a double is an error;
//   - \u escapes of a surrogate pair give one character; a lone surrogate is
//     an error, as are control characters in strings.
//
// The handler's methods return false to stop reading; readJsonEvents then
// returns false, as it does for text that is no JSON document:
//
//   struct Handler {
//     bool null();
//     bool boolean(bool value);
//     bool number(double value);
//     bool string(std::string_view value);  // valid until the next call
//     bool key(std::string_view name);      // valid until the next call
//     bool startObject();
//     bool endObject();
//     bool startArray();
//     bool endArray();
//   };
//
// The text must be valid UTF-8 (the import repairs it first). Nesting is
// kept on a heap stack, so a deep document cannot exhaust the call stack;
// the handler decides how deep is too deep. Pure and thread-safe.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace calvero {

namespace json_events_detail {

inline bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline void appendUtf8(std::string& out, uint32_t cp) {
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

// Reads one document; see the header comment.
class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  template <typename Handler>
  bool read(Handler& handler);

 private:
  void skipSpace() {
    while (pos_ < s_.size() && isJsonSpace(s_[pos_])) ++pos_;
  }
  bool at(char c) const { return pos_ < s_.size() && s_[pos_] == c; }
  bool literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  // The string that starts at pos_ (an opening quote), or false.
  bool string(std::string_view* out);
  bool escape();
  bool hex4(uint32_t* out);
  // The number that starts at pos_, or false.
  bool number(double* out);

  std::string_view s_;
  size_t pos_ = 0;
  std::string scratch_;
};

inline bool Reader::hex4(uint32_t* out) {
  if (pos_ + 4 > s_.size()) return false;
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) {
    const int digit = hexValue(s_[pos_ + i]);
    if (digit < 0) return false;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  pos_ += 4;
  *out = value;
  return true;
}

// One escape after its backslash, appended to scratch_.
inline bool Reader::escape() {
  if (pos_ >= s_.size()) return false;
  const char c = s_[pos_++];
  switch (c) {
    case '"': scratch_.push_back('"'); return true;
    case '\\': scratch_.push_back('\\'); return true;
    case '/': scratch_.push_back('/'); return true;
    case 'b': scratch_.push_back('\b'); return true;
    case 'f': scratch_.push_back('\f'); return true;
    case 'n': scratch_.push_back('\n'); return true;
    case 'r': scratch_.push_back('\r'); return true;
    case 't': scratch_.push_back('\t'); return true;
    case 'u': break;
    default: return false;
  }
  uint32_t cp = 0;
  if (!hex4(&cp)) return false;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a low surrogate alone
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    uint32_t low = 0;
    if (!(at('\\') && pos_ + 1 < s_.size() && s_[pos_ + 1] == 'u')) return false;
    pos_ += 2;
    if (!hex4(&low) || low < 0xDC00 || low > 0xDFFF) return false;
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  appendUtf8(scratch_, cp);
  return true;
}

inline bool Reader::string(std::string_view* out) {
  ++pos_;  // the opening quote
  const size_t start = pos_;
  // Most strings hold no escape: they are handed over as they stand.
  while (pos_ < s_.size()) {
    const auto c = static_cast<unsigned char>(s_[pos_]);
    if (c == '"') {
      *out = s_.substr(start, pos_ - start);
      ++pos_;
      return true;
    }
    if (c == '\\') break;
    if (c < 0x20) return false;
    ++pos_;
  }
  if (pos_ >= s_.size()) return false;
  scratch_.assign(s_.substr(start, pos_ - start));
  while (pos_ < s_.size()) {
    const auto c = static_cast<unsigned char>(s_[pos_]);
    if (c == '"') {
      ++pos_;
      *out = scratch_;
      return true;
    }
    if (c < 0x20) return false;
    if (c == '\\') {
      ++pos_;
      if (!escape()) return false;
      continue;
    }
    scratch_.push_back(static_cast<char>(c));
    ++pos_;
  }
  return false;
}

inline bool Reader::number(double* out) {
  const size_t start = pos_;
  auto digits = [this] {
    const size_t from = pos_;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    return pos_ - from;
  };
  const bool negative = at('-');
  if (negative) ++pos_;
  if (at('0')) {
    ++pos_;
  } else if (digits() == 0) {
    return false;
  }
  bool whole = true;
  if (at('.')) {
    ++pos_;
    if (digits() == 0) return false;
    whole = false;
  }
  if (at('e') || at('E')) {
    ++pos_;
    if (at('+') || at('-')) ++pos_;
    if (digits() == 0) return false;
    whole = false;
  }
  const char* first = s_.data() + start;
  const char* last = s_.data() + pos_;
  if (whole) {
    // A whole number that fits a 64-bit integer is that integer, converted.
    if (negative) {
      int64_t value = 0;
      if (std::from_chars(first, last, value).ec == std::errc()) {
        *out = static_cast<double>(value);
        return true;
      }
    } else {
      uint64_t value = 0;
      if (std::from_chars(first, last, value).ec == std::errc()) {
        *out = static_cast<double>(value);
        return true;
      }
    }
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(first, last, value);
  if (ec == std::errc::result_out_of_range) {
    // Too small for a double rounds to zero; too large is an error.
    const size_t e = std::string_view(first, static_cast<size_t>(last - first)).find_first_of("eE");
    if (e == std::string_view::npos || first[e + 1] != '-') return false;
    value = negative ? -0.0 : 0.0;
  } else if (ec != std::errc() || end != last || !std::isfinite(value)) {
    return false;
  }
  *out = value;
  return true;
}

template <typename Handler>
bool Reader::read(Handler& handler) {
  if (s_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
  std::vector<bool> open;  // true for an object, false for an array
  enum class Next { kValue, kKey, kAfterValue };
  Next next = Next::kValue;
  for (;;) {
    skipSpace();
    if (next == Next::kKey) {
      std::string_view name;
      if (!at('"') || !string(&name) || !handler.key(name)) return false;
      skipSpace();
      if (!at(':')) return false;
      ++pos_;
      next = Next::kValue;
      continue;
    }
    if (next == Next::kAfterValue) {
      if (open.empty()) return pos_ == s_.size();
      const bool object = open.back();
      if (at(',')) {
        ++pos_;
        next = object ? Next::kKey : Next::kValue;
        continue;
      }
      if (!at(object ? '}' : ']')) return false;
      ++pos_;
      open.pop_back();
      if (!(object ? handler.endObject() : handler.endArray())) return false;
      continue;
    }
    if (pos_ >= s_.size()) return false;
    next = Next::kAfterValue;
    switch (s_[pos_]) {
      case '{':
        ++pos_;
        if (!handler.startObject()) return false;
        skipSpace();
        if (at('}')) {
          ++pos_;
          if (!handler.endObject()) return false;
        } else {
          open.push_back(true);
          next = Next::kKey;
        }
        break;
      case '[':
        ++pos_;
        if (!handler.startArray()) return false;
        skipSpace();
        if (at(']')) {
          ++pos_;
          if (!handler.endArray()) return false;
        } else {
          open.push_back(false);
          next = Next::kValue;
        }
        break;
      case '"': {
        std::string_view value;
        if (!string(&value) || !handler.string(value)) return false;
        break;
      }
      case 't':
        if (!literal("true") || !handler.boolean(true)) return false;
        break;
      case 'f':
        if (!literal("false") || !handler.boolean(false)) return false;
        break;
      case 'n':
        if (!literal("null") || !handler.null()) return false;
        break;
      default: {
        double value = 0;
        if (!number(&value) || !handler.number(value)) return false;
        break;
      }
    }
  }
}

}  // namespace json_events_detail

// Reads `text` as one JSON document, calling `handler` for each value; false
// when the text is no JSON document or the handler stopped the reading.
template <typename Handler>
bool readJsonEvents(std::string_view text, Handler& handler) {
  return json_events_detail::Reader(text).read(handler);
}

}  // namespace calvero
