// The documents built from one stored matter for its bundle: the matter file
// (a PDF memo of everything known and derived about the matter, each
// statement followed by note numbers that lead to the transcript lines it
// rests on), the transcript as a PDF and as plain text, and the matter
// record as JSON.
//
// Each PDF is first planned as a list of blocks (headings, paragraphs with
// their type settings, spaces) and then laid out by export/pdf_layout.h; the
// plan holds every text exactly as it is written, so it is what the tests
// read. A quotation is printed exactly as the caller said it, in any script;
// a character no installed font can draw is shown as a replacement mark and
// the document then says that transcript.txt holds the exact words. Note
// numbers link to their notes; headings and calls are bookmarks. A heading,
// and the first line of a group that belongs together (a conflict flag with
// its reason and status, a deadline with its basis), is never left alone at
// the foot of a page. Building never fails on a matter's content: every
// optional value has a wording for its absence. Only a failure of the PDF
// writer itself (out of memory) is reported.
//
// Everything here is pure and thread-safe: the moment of building comes in as
// an argument and nothing is read from the clock or the disk.
//
//   NoteList notes;
//   notes.noteRef({7, 4, 7});  // " [1,2]"; lines 7 and 4 are notes 1 and 2
//   Result<Bytes> pdf = buildMatterFile(matter, firm, built_at_ms);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/records/records.h"
#include "export/bytes.h"
#include "export/pdf_layout.h"

namespace calvero {

// The note list of a matter file: the transcript lines cited anywhere in it,
// in the order in which they were first cited. A line's note number is its
// place in the list, from 1.
class NoteList {
 public:
  // The reference of a statement citing `cites`: each line not yet a note
  // becomes the next one; the result is " [k,…]" with the note numbers in
  // the order of the cites, repeats dropped, or "" when there are none.
  // References must be made in the order the statements are written.
  std::string noteRef(const CiteList& cites);
  std::string noteRef(const std::optional<CiteList>& cites);

  // The cited line numbers; note k is lines()[k - 1].
  const std::vector<int>& lines() const { return lines_; }

 private:
  std::vector<int> lines_;
};

// One step of a document's flow.
struct DocumentBlock {
  enum class Kind { kParagraph, kHeading, kSpace };
  Kind kind = Kind::kParagraph;
  std::string text;           // paragraphs and headings
  ParagraphOptions options;   // paragraphs
  double space = 0;           // kSpace: how far the cursor moves down
  ParagraphMarks marks;       // paragraphs: links, anchor, bookmark
  // Paragraphs: starts a new page unless it fits there together with the
  // opening of what follows (which may itself keep with its next).
  bool keep_with_next = false;
};

// Said at the end of a PDF in which some character was drawn as the
// replacement mark.
inline constexpr const char* kUnshownNote =
    "Some characters could not be shown here; transcript.txt holds the exact words.";

// A PDF before layout: its information and footer, the letterhead, and the
// blocks in the order they are written.
struct DocumentPlan {
  std::string foot;
  bool synthetic = false;
  std::string title;
  std::string firm_name;
  std::string label;  // the letterhead's label
  std::string unshown_note;  // see LayoutState::unshown_note
  std::vector<DocumentBlock> blocks;
};

// The pages of a plan, laid out but not yet written (for checking where
// lines fell; renderPlan writes them).
LayoutState layOutPlan(const DocumentPlan& plan, int64_t built_at_ms);

DocumentPlan planMatterFile(const Matter& matter, const Firm& firm);
DocumentPlan planTranscriptPdf(const Matter& matter, const Firm& firm);

// Lays a plan out as a PDF dated `built_at_ms` (milliseconds since 1970).
Result<Bytes> renderPlan(const DocumentPlan& plan, int64_t built_at_ms);

// "matter-file.pdf".
Result<Bytes> buildMatterFile(const Matter& matter, const Firm& firm, int64_t built_at_ms);
// "transcript.pdf"; a matter without intakes gives the letterhead alone.
Result<Bytes> buildTranscriptPdf(const Matter& matter, const Firm& firm, int64_t built_at_ms);
// "transcript.txt": each intake's numbered lines, intakes separated by an
// empty line, then an empty line and "Powered by Veltrix".
std::string buildTranscriptText(const Matter& matter);
// "matter.json": the stored record, intakes and their lines included, with
// two-space indentation.
std::string buildMatterJson(const Matter& matter);

// An instant in the firm's zone, "Mar 5, 2025, 3:07 PM".
std::string formatStamp(std::string_view instant, std::string_view zone);
// An instant in the firm's zone, "Wednesday, March 5, 2025 at 3:07 PM".
// Both fall back to UTC for a zone the database does not know, and write an
// unreadable instant as it is.
std::string formatCallTime(std::string_view instant, std::string_view zone);

}  // namespace calvero
