/*
 * Turns the bytes of a .docx into plain text in three stages. openArchive wraps the in-memory
 * bytes as a read-only ZIP archive. documentPart checks the entry count and streams
 * word/document.xml out under a byte limit. ParagraphReader feeds that XML in 1 MB chunks to
 * libxml2's push parser, whose SAX callbacks track nesting depth, open runs, open text elements
 * and a skip depth for mc:Fallback; characters collect in the current piece, and each finished
 * piece is appended to the text after a LF. Every failure becomes a kInvalidArgument error with a
 * single sentence for the user.
 */
#include "core/intake/word_document.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <zip.h>

namespace calvero {
namespace {

constexpr const char* kDocumentPart = "word/document.xml";

// Transitional and strict WordprocessingML, and markup compatibility.
constexpr std::string_view kWordNamespaces[] = {
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main",
    "http://purl.oclc.org/ooxml/wordprocessingml/main",
};
constexpr std::string_view kCompatibilityNamespace =
    "http://schemas.openxmlformats.org/markup-compatibility/2006";

// Every refusal in this file goes through here, so all of them carry kInvalidArgument.
Error refused(std::string message) {
  return makeError(ErrorCode::kInvalidArgument, std::move(message));
}

// The shift rounds down to whole megabytes, so the default limit of 20 << 20 prints as "20 MB".
std::string megabytes(size_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

// ---------------------------------------------------------------------------
// The archive

struct ArchiveCloser {
  // zip_discard closes the archive without writing anything back, which suits an archive opened
  // read-only.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

// The buffer source refers to the caller's bytes and is told not to free them (the trailing 0), so
// `bytes` must outlive the returned Archive.
Result<Archive> openArchive(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  zip_error_fini(&error);
  if (archive == nullptr) {
    // Once zip_open_from_source succeeds the archive owns the source; only on failure must the
    // source be freed here.
    if (source) zip_source_free(source);
    return refused(
        "This file looks like a ZIP archive but cannot be opened; save the transcript again "
        "as a Word document (.docx) or as text.");
  }
  return Archive(archive);
}

// The main part's XML, read up to the limit whatever the archive's directory
// claims about its size.
Result<std::string> documentPart(zip_t* archive, const WordLimits& limits) {
  // A negative count means libzip could not report one, and it is refused with the same message as
  // too many parts.
  const zip_int64_t entries = zip_get_num_entries(archive, 0);
  if (entries < 0 || static_cast<zip_uint64_t>(entries) > limits.max_entries) {
    return refused("This Word document holds more than " + std::to_string(limits.max_entries) +
                   " parts; it is not read.");
  }
  const zip_int64_t index = zip_name_locate(archive, kDocumentPart, 0);
  if (index < 0) {
    return refused(
        "This ZIP archive holds no Word document (word/document.xml is missing); save the "
        "transcript as .docx, .txt, .vtt, .srt or .json.");
  }
  // Built once, so that the size check on the directory entry and the streaming loop below report
  // the same text.
  const Error too_large =
      refused("This Word document unpacks to more than " + megabytes(limits.max_document_bytes) +
              " of text; it is not read.");
  zip_stat_t stat;
  zip_stat_init(&stat);
  // The directory's size is only an early exit. When it is absent or understated, the loop below
  // still counts every byte actually unpacked.
  if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) == 0 &&
      (stat.valid & ZIP_STAT_SIZE) && stat.size > limits.max_document_bytes) {
    return too_large;
  }
  std::unique_ptr<zip_file_t, EntryCloser> file(
      zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
  const Error unreadable =
      refused("This Word document cannot be unpacked (it may be password-protected or damaged).");
  if (!file) return unreadable;
  std::string xml;
  char buffer[64 * 1024];
  for (;;) {
    const zip_int64_t got = zip_fread(file.get(), buffer, sizeof buffer);
    // A negative count is a read failure and gets the same message as an entry that cannot be
    // opened.
    if (got < 0) return unreadable;
    if (got == 0) break;
    // The check comes before the append, so the string never grows past the limit: with a 100-byte
    // limit, a first read of 120 bytes is refused and nothing is kept.
    if (xml.size() + static_cast<size_t>(got) > limits.max_document_bytes) return too_large;
    xml.append(buffer, static_cast<size_t>(got));
  }
  return xml;
}

// ---------------------------------------------------------------------------
// The XML, read as a stream of events

class ParagraphReader {
 public:
  explicit ParagraphReader(const WordLimits& limits) : limits_(limits) {}

  Result<std::string> read(std::string_view xml);

 private:
  // The first reason set is kept; read() picks its error message from it after the parse ends.
  enum class Stop { kNone, kTooDeep, kDocumentType, kNoMemory };

  // libxml2 calls these; no exception may unwind through it, so running out
  // of memory stops the parse instead.
  template <typename Step>
  static void guarded(void* self, Step&& step) {
    auto* reader = static_cast<ParagraphReader*>(self);
    try {
      step(*reader);
    } catch (const std::bad_alloc&) {
      reader->stop(Stop::kNoMemory);
    }
  }
  static void onStart(void* self, const xmlChar* name, const xmlChar*, const xmlChar* uri, int,
                      const xmlChar**, int, int, const xmlChar**) {
    guarded(self, [&](ParagraphReader& r) { r.start(name, uri); });
  }
  static void onEnd(void* self, const xmlChar* name, const xmlChar*, const xmlChar* uri) {
    guarded(self, [&](ParagraphReader& r) { r.end(name, uri); });
  }
  static void onText(void* self, const xmlChar* chars, int length) {
    guarded(self, [&](ParagraphReader& r) { r.characters(chars, length); });
  }
  // libxml2 calls this on a DOCTYPE declaration. Stopping here means no entity declared in it is
  // ever expanded.
  static void onDocumentType(void* self, const xmlChar*, const xmlChar*, const xmlChar*) {
    static_cast<ParagraphReader*>(self)->stop(Stop::kDocumentType);
  }
  // Only the first error at level XML_ERR_ERROR or above is kept. Warnings and later errors leave
  // it unchanged, so the message points to where the trouble began.
  static void onError(void* self, xmlErrorPtr error) {
    auto* reader = static_cast<ParagraphReader*>(self);
    if (!reader->error_line_ && error != nullptr && error->level >= XML_ERR_ERROR) {
      reader->error_line_ = error->line;
    }
  }

  void start(const xmlChar* name, const xmlChar* uri);
  void end(const xmlChar* name, const xmlChar* uri);
  void characters(const xmlChar* chars, int length);
  void stop(Stop why);
  void endPiece();
  // The local name of a WordprocessingML element, or empty for any other.
  static std::string_view wordName(const xmlChar* name, const xmlChar* uri);
  static bool isFallback(const xmlChar* name, const xmlChar* uri);

  const WordLimits& limits_;
  xmlParserCtxtPtr context_ = nullptr;
  Stop stop_ = Stop::kNone;
  std::optional<int> error_line_;
  // Counts every open element in any namespace, skipped ones included, and is compared with
  // limits_.max_depth.
  int depth_ = 0;
  int skip_depth_ = 0;  // inside mc:Fallback: a second copy of mc:Choice
  int runs_ = 0;        // open w:r elements
  int texts_ = 0;       // open w:t elements
  // The number of pieces already appended to text_; it decides whether a LF goes first.
  size_t pieces_ = 0;
  // The text of the current paragraph, or of the current line within it after a w:br or w:cr.
  std::string piece_;
  std::string text_;
};

// An element outside both WordprocessingML namespaces, or one with no namespace, gets an empty
// name, so it matches no branch in start() or end().
std::string_view ParagraphReader::wordName(const xmlChar* name, const xmlChar* uri) {
  if (uri == nullptr) return {};
  const std::string_view ns(reinterpret_cast<const char*>(uri));
  for (std::string_view word : kWordNamespaces) {
    if (ns == word) return reinterpret_cast<const char*>(name);
  }
  return {};
}

bool ParagraphReader::isFallback(const xmlChar* name, const xmlChar* uri) {
  return uri != nullptr && kCompatibilityNamespace == reinterpret_cast<const char*>(uri) &&
         std::strcmp(reinterpret_cast<const char*>(name), "Fallback") == 0;
}

// The parser may be asked to stop more than once; only the first reason is recorded.
void ParagraphReader::stop(Stop why) {
  if (stop_ == Stop::kNone) stop_ = why;
  xmlStopParser(context_);
}

// An empty piece still adds a line, which is how <w:p/> becomes an empty line between two others.
void ParagraphReader::endPiece() {
  if (pieces_++ > 0) text_.push_back('\n');
  text_ += piece_;
  piece_.clear();
}

void ParagraphReader::start(const xmlChar* name, const xmlChar* uri) {
  // The depth check runs before the fallback test, so nesting inside a skipped mc:Fallback is
  // bounded too.
  if (++depth_ > limits_.max_depth) return stop(Stop::kTooDeep);
  // Every element at or under mc:Fallback raises skip_depth_, and end() lowers it again, so the
  // fallback copy adds no text or breaks until its closing tag.
  if (skip_depth_ > 0 || isFallback(name, uri)) {
    ++skip_depth_;
    return;
  }
  const std::string_view element = wordName(name, uri);
  if (element == "p") {
    // A paragraph inside another (a text box in a run) stands on its own.
    if (!piece_.empty()) endPiece();
  } else if (element == "r") {
    ++runs_;
  } else if (element == "t") {
    ++texts_;
  } else if (runs_ > 0 && element == "tab") {
    piece_.push_back(' ');
  } else if (runs_ > 0 && (element == "br" || element == "cr")) {
    endPiece();
  }
}

void ParagraphReader::end(const xmlChar* name, const xmlChar* uri) {
  // Depth falls for every closing tag, including skipped ones, so it mirrors start().
  --depth_;
  if (skip_depth_ > 0) {
    --skip_depth_;
    return;
  }
  const std::string_view element = wordName(name, uri);
  if (element == "p") {
    endPiece();
  } else if (element == "r" && runs_ > 0) {
    --runs_;
  } else if (element == "t" && texts_ > 0) {
    --texts_;
  }
}

void ParagraphReader::characters(const xmlChar* chars, int length) {
  // libxml2 may deliver one text node over several calls; each call simply appends to the piece.
  if (texts_ == 0 || skip_depth_ > 0) return;
  // A line end inside a run's text is no new paragraph.
  for (int i = 0; i < length; ++i) {
    const char c = static_cast<char>(chars[i]);
    piece_.push_back(c == '\n' || c == '\r' ? ' ' : c);
  }
}

Result<std::string> ParagraphReader::read(std::string_view xml) {
  // libxml2's global state is set up once per process, by whichever thread reads first.
  static std::once_flag initialised;
  std::call_once(initialised, [] { xmlInitParser(); });

  xmlSAXHandler handler;
  // Zeroing leaves every other callback null, so those events are ignored. XML_SAX2_MAGIC makes
  // libxml2 call the namespace-aware startElementNs and endElementNs.
  std::memset(&handler, 0, sizeof handler);
  handler.initialized = XML_SAX2_MAGIC;
  handler.startElementNs = onStart;
  handler.endElementNs = onEnd;
  handler.characters = onText;
  // Whitespace-only and CDATA text count as text too, so the spaces of a preserved w:t are kept.
  handler.ignorableWhitespace = onText;
  handler.cdataBlock = onText;
  handler.internalSubset = onDocumentType;
  handler.serror = onError;

  // The reader is the user data passed to every callback, so it must stay in place until the
  // context is freed.
  context_ = xmlCreatePushParserCtxt(&handler, this, nullptr, 0, nullptr);
  if (context_ == nullptr) return refused("This Word document's text cannot be read.");
  // No network, no external document type, no entity substitution, no
  // lifting of the parser's own limits; errors come to onError only.
  xmlCtxtUseOptions(context_, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  int status = 0;
  constexpr size_t kChunk = size_t{1} << 20;
  // Feeding stops at the first non-zero status or recorded stop. The last chunk goes in with
  // terminate set, so libxml2 checks that the document ends properly. A 2.5 MB part goes in as 1,
  // 1 and 0.5 MB; an empty part is one call with length 0 and terminate 1.
  for (size_t at = 0; status == 0 && stop_ == Stop::kNone;) {
    const size_t length = std::min(kChunk, xml.size() - at);
    const bool last = at + length == xml.size();
    status = xmlParseChunk(context_, xml.data() + at, static_cast<int>(length), last ? 1 : 0);
    if (last) break;
    at += length;
  }
  // wellFormed is read before the context is freed. A recorded stop reason takes precedence over
  // it in the switch below.
  const bool well_formed = status == 0 && context_->wellFormed;
  xmlFreeParserCtxt(context_);
  context_ = nullptr;

  switch (stop_) {
    case Stop::kTooDeep:
      return refused("This Word document is nested more than " + std::to_string(limits_.max_depth) +
                     " levels deep; it is not read.");
    case Stop::kDocumentType:
      return refused(
          "This Word document declares a document type, which Word never writes; it is "
          "not read.");
    case Stop::kNoMemory:
      return refused("This Word document is too large to read on this computer.");
    case Stop::kNone: break;
  }
  if (!well_formed) {
    std::string message = "This Word document's text is not well-formed XML";
    if (error_line_ && *error_line_ > 0) message += " (line " + std::to_string(*error_line_) + ")";
    return refused(message + "; it is not read.");
  }
  // Flushes text collected after the last closing w:p.
  if (!piece_.empty()) endPiece();
  return std::move(text_);
}

}  // namespace

// Only the four-byte local header signature is checked, so "PK: not an archive" fails at its third
// byte.
bool looksLikeZipArchive(std::string_view bytes) { return bytes.starts_with("PK\x03\x04"); }

// Each stage returns early with its error. The XML is copied out of the archive first and then
// parsed from that copy.
Result<std::string> wordDocumentText(std::string_view bytes, const WordLimits& limits) {
  auto archive = openArchive(bytes);
  if (!archive) return archive.error();
  auto xml = documentPart(archive->get(), limits);
  if (!xml) return xml.error();
  ParagraphReader reader(limits);
  return reader.read(*xml);
}

}  // namespace calvero
