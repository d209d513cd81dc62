// Word documents (.docx) as transcript text: the paragraphs of the document's
// main part, one per line, so that the plain-text transcript rules read them.
//
// A .docx file is a ZIP archive holding the part word/document.xml. Of it,
// each paragraph (w:p) is one line; its runs are joined, a tab (w:tab) is a
// space and a line break (w:br, w:cr) starts a new line. Deleted text, field
// codes and the fallback copy of alternate content are no text.
//
// The file comes from outside, so everything about it is bounded: the number
// of parts, the size the main part unpacks to (read, not believed from the
// archive's directory) and the nesting of its XML. The XML is read without
// the network, without document type declarations (refused: Word never
// writes one) and so without entities beyond the five built into XML.
//
//   auto text = wordDocumentText(bytes);
//   if (!text) show(text.error().message);  // one line, e.g. a missing part
//
// Pure and thread-safe: bytes in memory, text out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace calvero {

struct WordLimits {
  size_t max_entries = 10000;                    // parts of the archive
  size_t max_document_bytes = size_t{20} << 20;  // word/document.xml unpacked
  int max_depth = 200;  // elements inside each other; libxml2 itself stops at 256
};

// Whether the bytes begin as a ZIP archive does ("PK", 3, 4): such a file is
// no text, and is either a Word document or refused.
bool looksLikeZipArchive(std::string_view bytes);

// The text of a Word document: its paragraphs joined with LF. Fails, with one
// line the user can act on, when the bytes are no readable ZIP archive, hold
// no word/document.xml, or break a limit; the error code is
// kInvalidArgument.
Result<std::string> wordDocumentText(std::string_view bytes, const WordLimits& limits = {});

}  // namespace calvero
