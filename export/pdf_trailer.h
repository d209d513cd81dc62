// Sets a finished PDF's document information and language.
//
// Cairo's PDF surface names itself as the producer and has no setting for
// the document language, which screen readers and hyphenation rely on. This
// rewrites two objects of the finished file: the information dictionary is
// replaced whole (title, producer, creator, both dates), and the catalogue
// gains /Lang. The cross-reference table is rewritten to match, so the file
// stays valid and byte-for-byte the same for the same input.
//
// It reads only the classic layout Cairo writes: one cross-reference table
// at the end, the trailer naming /Root and /Info, both objects written out
// in full. A file laid out otherwise is returned unchanged.
//
// Pure and thread-safe.
#pragma once

#include <string>

#include "export/bytes.h"

namespace calvero {

struct PdfInformation {
  std::string title;     // UTF-8
  std::string producer;  // UTF-8
  std::string creator;   // UTF-8
  std::string date;      // a PDF date, "D:20260612130500Z": creation and modification
  std::string language;  // "en-US"
};

Bytes rewriteInformation(Bytes pdf, const PdfInformation& info);

// A PDF text string: "(…)" for printable ASCII with the PDF escapes, else
// "<FEFF…>" in UTF-16BE (invalid UTF-8 repaired first).
std::string pdfTextString(const std::string& utf8);

}  // namespace calvero
