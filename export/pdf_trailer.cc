/*
 * Rewrites a finished PDF's information dictionary and adds /Lang to its catalogue, without
 * re-laying out the rest of the file. rewriteInformation finds the last startxref and parses the
 * cross-reference table there. It reads the /Root and /Info object numbers from the trailer and
 * locates each object's body through its table offset. It then builds edits and hands them to
 * applyEdits, which splices them in and rewrites every in-use table offset and startxref to follow
 * the shifted bytes. Any step that cannot parse the expected layout returns the input unchanged.
 */
#include "export/pdf_trailer.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "core/base/text.h"

namespace calvero {

namespace {

// Entry i starts at first_entry + 20 * i; column 17 holds 'n' for an object in use or 'f' for a
// free one.
constexpr size_t kXrefEntrySize = 20;  // "oooooooooo ggggg n \n"

std::string_view viewOf(const Bytes& pdf) {
  return {reinterpret_cast<const char*>(pdf.data()), pdf.size()};
}

// Skips spaces, LF and CR, then parses an unsigned decimal, e.g. numberAt("/Root 52 0 R", 5) gives
// 52; no digit there gives nullopt.
std::optional<size_t> numberAt(std::string_view s, size_t pos) {
  while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\n' || s[pos] == '\r')) ++pos;
  size_t value = 0;
  auto [end, ec] = std::from_chars(s.data() + pos, s.data() + s.size(), value);
  if (ec != std::errc() || end == s.data() + pos) return std::nullopt;
  return value;
}

// The object number after `key` in the trailer ("/Root 52 0 R").
std::optional<size_t> reference(std::string_view trailer, std::string_view key) {
  const size_t at = trailer.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  return numberAt(trailer, at + key.size());
}

// A change to the file: replace `erase` bytes at `pos` by `insert`.
struct Edit {
  size_t pos;
  size_t erase;
  std::string insert;
};

struct Xref {
  size_t offset = 0;       // of the "xref" keyword
  size_t first_entry = 0;  // offset of entry 0
  size_t count = 0;
  std::string_view trailer;
};

// The table must have one subsection starting at object 0, followed directly by "trailer". For
// "xref\n0 53\n", count is 53 and the trailer starts 53 * 20 = 1060 bytes after the first entry;
// the 9 skips "startxref".
std::optional<Xref> readXref(std::string_view s) {
  const size_t start = s.rfind("startxref");
  if (start == std::string_view::npos) return std::nullopt;
  const auto offset = numberAt(s, start + 9);
  if (!offset || *offset >= s.size() || s.substr(*offset, 5) != "xref\n") return std::nullopt;
  Xref x;
  x.offset = *offset;
  const auto first = numberAt(s, x.offset + 5);
  const size_t line_end = s.find('\n', x.offset + 5);
  if (!first || *first != 0 || line_end == std::string_view::npos) return std::nullopt;
  // The count is the number after the first space of the subsection line.
  const auto count = numberAt(s, s.find(' ', x.offset + 5));
  if (!count) return std::nullopt;
  x.count = *count;
  x.first_entry = line_end + 1;
  const size_t table_end = x.first_entry + x.count * kXrefEntrySize;
  if (table_end > start || s.substr(table_end, 7) != "trailer") return std::nullopt;
  x.trailer = s.substr(table_end, start - table_end);
  return x;
}

std::optional<size_t> objectOffset(std::string_view s, const Xref& x, size_t number) {
  // Object 0 heads the free list and numbers from count upward have no entry, so both are
  // rejected.
  if (number == 0 || number >= x.count) return std::nullopt;
  const std::string_view entry = s.substr(x.first_entry + number * kXrefEntrySize, kXrefEntrySize);
  if (entry[17] != 'n') return std::nullopt;
  return numberAt(entry, 0);
}

// The span of the object's body: after "N 0 obj\n", up to its "endobj".
std::optional<std::pair<size_t, size_t>> objectBody(std::string_view s, const Xref& x, size_t number) {
  const auto offset = objectOffset(s, x, number);
  if (!offset) return std::nullopt;
  const std::string head = std::to_string(number) + " 0 obj\n";
  // Only generation 0 is accepted, and the body's first "endobj" must lie before the xref keyword.
  if (s.substr(*offset, head.size()) != head) return std::nullopt;
  const size_t body = *offset + head.size();
  const size_t end = s.find("endobj", body);
  if (end == std::string_view::npos || end > x.offset) return std::nullopt;
  return std::make_pair(body, end);
}

std::string informationDictionary(const PdfInformation& info) {
  return "<< /Title " + pdfTextString(info.title) + "\n   /Producer " + pdfTextString(info.producer) +
         "\n   /Creator " + pdfTextString(info.creator) + "\n   /CreationDate " + pdfTextString(info.date) +
         "\n   /ModDate " + pdfTextString(info.date) + "\n>>\n";
}

// Applies the edits (in any order, none overlapping) and moves every offset
// of the cross-reference table and startxref along with the bytes.
Bytes applyEdits(std::string_view s, const Xref& x, std::vector<Edit> edits) {
  // Sorting lets the copy loop walk forward once. moved counts only edits strictly before an
  // offset, so replacing 120 bytes of the info body by 180 shifts every later object by 60.
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.pos < b.pos; });
  auto moved = [&](size_t offset) {
    long long shift = 0;
    for (const Edit& e : edits) {
      if (e.pos < offset) shift += static_cast<long long>(e.insert.size()) - static_cast<long long>(e.erase);
    }
    return static_cast<size_t>(static_cast<long long>(offset) + shift);
  };
  std::string out;
  out.reserve(s.size() + 256);
  size_t at = 0;
  for (const Edit& e : edits) {
    out.append(s.substr(at, e.pos - at));
    out += e.insert;
    at = e.pos + e.erase;
  }
  // Every edit lies inside an object body before the table, so the bytes from the last edit up to
  // entry 0 are copied unchanged.
  out.append(s.substr(at, x.first_entry - at));
  for (size_t i = 0; i < x.count; ++i) {
    std::string entry(s.substr(x.first_entry + i * kXrefEntrySize, kXrefEntrySize));
    if (entry[17] == 'n') {
      char offset[16];
      // Only the 10-digit offset column is rewritten; free entries are copied verbatim.
      std::snprintf(offset, sizeof offset, "%010zu", moved(*numberAt(entry, 0)));
      entry.replace(0, 10, offset);
    }
    out += entry;
  }
  const size_t table_end = x.first_entry + x.count * kXrefEntrySize;
  const size_t start = s.rfind("startxref");
  out.append(s.substr(table_end, start - table_end));
  // Everything after the old startxref is replaced by the new offset and %%EOF.
  out += "startxref\n" + std::to_string(moved(x.offset)) + "\n%%EOF\n";
  return Bytes(out.begin(), out.end());
}

}  // namespace

std::string pdfTextString(const std::string& utf8) {
  const std::string clean = text::sanitizeUtf8(utf8);
  // Example: "Q&A (draft)" is all printable and becomes "(Q&A \(draft\))".
  const bool plain = std::all_of(clean.begin(), clean.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
  if (plain) {
    std::string out = "(";
    for (char c : clean) {
      if (c == '(' || c == ')' || c == '\\') out += '\\';
      out += c;
    }
    return out + ")";
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "<FEFF";
  auto unit = [&](uint32_t u) {
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(u >> shift) & 0xF];
  };
  for (size_t pos = 0; pos < clean.size();) {
    size_t len = 0;
    char32_t cp = text::decodeAt(clean, pos, &len);
    // Advancing at least one byte keeps the loop moving even if decodeAt reports a zero length.
    pos += std::max<size_t>(len, 1);
    // Code points above the BMP become a surrogate pair: U+1F600 gives 0xF600, so 0xD800 + 0x3D
    // and 0xDC00 + 0x200, written D83DDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (static_cast<uint32_t>(cp) >> 10));
      unit(0xDC00 + (static_cast<uint32_t>(cp) & 0x3FF));
    } else {
      unit(static_cast<uint32_t>(cp));
    }
  }
  return out + ">";
}

Bytes rewriteInformation(Bytes pdf, const PdfInformation& info) {
  const std::string_view s = viewOf(pdf);
  const auto x = readXref(s);
  if (!x) return pdf;
  const auto root = reference(x->trailer, "/Root");
  const auto information = reference(x->trailer, "/Info");
  if (!root || !information) return pdf;
  const auto catalog = objectBody(s, *x, *root);
  const auto info_body = objectBody(s, *x, *information);
  if (!catalog || !info_body) return pdf;
  // The last ">>" before the catalogue's endobj is taken as its closing, and /Lang is inserted
  // just before it.
  const size_t close = s.rfind(">>", catalog->second);
  if (close == std::string_view::npos || close < catalog->first) return pdf;
  std::vector<Edit> edits = {
      {info_body->first, info_body->second - info_body->first, informationDictionary(info)},
  };
  const std::string_view catalog_text = s.substr(catalog->first, catalog->second - catalog->first);
  // /Lang is added only for a non-empty language and a catalogue that does not already name one.
  if (!info.language.empty() && catalog_text.find("/Lang") == std::string_view::npos) {
    edits.push_back({close, 0, "   /Lang " + pdfTextString(info.language) + "\n"});
  }
  return applyEdits(s, *x, std::move(edits));
}

}  // namespace calvero
