// quick_start: writes the quick-start guide, two letter-size pages with the
// furniture of the matter documents, that the interface serves as
// "/quick-start.pdf".
//
//   quick_start OUTPUT.pdf
//
// Run by the build before the asset table is packed. The guide's creation date
// is fixed so that the same sources always give the same bytes.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string_view>

#include "export/pdf_layout.h"

namespace calvero {
namespace {

constexpr int64_t kBuiltAtMs = 1767225600000;  // 2026-01-01T00:00:00Z
// Shared by main's first page and by nextPage, so every letterhead carries the same descriptor.
constexpr std::string_view kDescriptor = "Legal intake & matter records";

// Sets only the font, size, gap and colour; every other ParagraphOptions field keeps its default,
// and title overrides lead for its heading.
ParagraphOptions style(PdfFont font, double size, double gap, PdfColor color = kInk) {
  ParagraphOptions options;
  options.font = font;
  options.size = size;
  options.gap = gap;
  options.color = color;
  return options;
}

// A 26-point roman heading with a lead of 32, followed by a 14-point italic lead line in the
// lighter kInk3 colour with a wider gap.
void title(LayoutState& doc, std::string_view text, std::string_view lead) {
  ParagraphOptions big = style(PdfFont::kTimesRoman, 26, 4);
  big.lead = 32;
  drawParagraph(doc, text, big);
  drawParagraph(doc, lead, style(PdfFont::kTimesItalic, 14, 6, kInk3));
}

void body(LayoutState& doc, std::string_view text) {
  drawParagraph(doc, text, style(PdfFont::kTimesRoman, 11, 4));
}

// A heading kept on its page with the first lines of its text.
void section(LayoutState& doc, std::string_view heading, std::string_view text) {
  // openingHeight measures the text in the same style that body draws it in, so drawHeading can
  // keep the heading together with its text's opening. If the two styles drift apart, the reserved
  // height no longer matches what is drawn.
  drawHeading(doc, heading, openingHeight(text, style(PdfFont::kTimesRoman, 11, 4)));
  body(doc, text);
}

// Every page starts like the first: its own letterhead under a fresh cursor.
void nextPage(LayoutState& doc) {
  // Draws empty, gapless paragraphs until the page count rises, then draws the letterhead at the
  // top of the new page.
  const int pages = pageCount(doc);
  while (pageCount(doc) == pages) drawParagraph(doc, "", style(PdfFont::kTimesRoman, 11, 0));
  drawLetterhead(doc, "", kDescriptor);
}

void pageOne(LayoutState& doc) {
  // The whole page must fit one sheet: main stops with an error if drawing it adds a page, so
  // longer text here needs shorter text elsewhere.
  title(doc, "Quick start", "The call you missed at 2:14 AM is a matter file by morning.");
  section(doc, "1. Install and open Calvero",
          "Move Calvero into your Applications folder and open it. It starts in your firm's "
          "workspace; a sample workspace with five synthetic matters is one click away. "
          "Your matters live on this computer.");
  section(doc, "2. Connect the intake line",
          "In Settings, enter the firm key and the signing secret of your intake line and choose "
          "Save and check for new calls. From then on, every time Calvero opens it collects the "
          "calls the line answered and announces them above the matter list: Since you last "
          "looked: 1 new matter, 2:14 AM.");
  section(doc, "3. Read the matter file",
          "Each call reads as a document: the summary, the parties, what the caller said, the "
          "timeline, the recording and the transcript. The small numbers beside each fact open "
          "the exact line of the call it came from. On the right stand the next action, the "
          "conflict check, the candidate deadlines and the qualification.");
  section(doc, "4. Decide, complete, export",
          "Clear or confirm each conflict flag with a note and verify each candidate date. Mark "
          "intake complete when you are satisfied, then export the matter bundle: the matter file "
          "PDF, the transcript, the documents and a manifest in one ZIP file.");
  // An empty six-point paragraph works as a small spacer before the closing italic note.
  drawParagraph(doc, "", style(PdfFont::kTimesRoman, 6, 0));
  drawParagraph(doc,
                "A call that came in somewhere else? Add a call takes the recording and its "
                "transcript (.txt, .vtt, .srt, .json or .docx) and builds the same matter file.",
                style(PdfFont::kTimesItalic, 11.5, 0));
}

void pageTwo(LayoutState& doc) {
  title(doc, "What Calvero decides, and what it never does",
        "It reads, sorts and flags. People decide.");
  section(doc, "Qualification",
          "Each call is marked In, Refer or Not a prospect against the practice areas and states "
          "set in Settings, always with the reason.");
  section(doc, "Escalation", "Serious injuries, someone in custody, and dates within 30 days are flagged urgent or soon.");
  section(doc, "Conflicts",
          "Every party is checked against every matter: names after normalising, nicknames such "
          "as Curt and Curtis, names spelled almost alike, companies such as LLC and L.L.C., phone "
          "numbers and e-mail addresses. Calvero flags and never declines a matter; an attorney "
          "clears or confirms each flag.");
  section(doc, "Dates",
          "Dates spoken on the call become candidate deadlines from a cited rule table, each "
          "labelled Verify this date with its source line. They are calendar prompts for "
          "attorneys, not legal advice.");
  section(doc, "Keyboard", "N \u2014 add a call\n? \u2014 help\nEsc \u2014 close a dialog or the tour");
  drawParagraph(doc, "", style(PdfFont::kTimesRoman, 6, 0));
  drawParagraph(doc,
                "An intake call does not create an attorney-client relationship. Help, inside "
                "the app, replays the tour.",
                style(PdfFont::kTimesItalic, 11.5, 0));
}

}  // namespace
}  // namespace calvero

int main(int argc, char** argv) {
  using namespace calvero;
  // Exit code 2 means wrong usage; 1 means any failure after that.
  if (argc != 2) {
    std::fprintf(stderr, "usage: quick_start OUTPUT.pdf\n");
    return 2;
  }
  LayoutState doc = newDocument("Quick start", false, "Calvero \u2014 Quick start", kBuiltAtMs);
  doc.numbers_left = true;
  // Only the first page's letterhead is drawn here; the second page gets its own from nextPage.
  drawLetterhead(doc, "", kDescriptor);
  pageOne(doc);
  // Each page is checked right after it is drawn, so the error names the page whose text grew too
  // long.
  if (pageCount(doc) != 1) {
    std::fprintf(stderr, "quick_start: the first page overflows\n");
    return 1;
  }
  nextPage(doc);
  pageTwo(doc);
  if (pageCount(doc) != 2) {
    std::fprintf(stderr, "quick_start: the second page overflows\n");
    return 1;
  }
  // Any error from finishing the document is printed with its message, and nothing is written to
  // the output path.
  Result<Bytes> pdf = finishDocument(doc);
  if (!pdf) {
    std::fprintf(stderr, "quick_start: %s\n", pdf.error().message.c_str());
    return 1;
  }
  // trunc replaces any earlier output. flush returns the stream, whose state also records a failed
  // write, so this single check catches both.
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(pdf->data()), static_cast<std::streamsize>(pdf->size()));
  if (!out.flush()) {
    std::fprintf(stderr, "quick_start: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
