// The page model of every PDF Calvero writes (the matter file, the
// transcript and the quick-start guide): text flows top to bottom onto US
// Letter pages inside fixed margins, wraps at word boundaries, breaks onto a
// new page when the next line would cross the bottom limit, and is framed by
// a letterhead on the first page and a footer with page numbers on every
// page.
//
// Positions, line breaks and page breaks are decided here; Pango only shapes
// and measures the text, and Cairo's PDF surface writes it. The four faces
// are Liberation Serif (regular, bold, italic) and Liberation Sans, which
// keep the advance widths of Times and Helvetica, so lines break where those
// faces would break them. A character they lack comes from the next font
// that fontconfig finds for it (Noto and DejaVu for Greek, Cyrillic,
// Vietnamese, Arabic, Hebrew, CJK); Arabic and Hebrew are shaped right to
// left. Every font is embedded as a subset with a map back to Unicode, so
// what a reader copies out of the file is what was written. A character no
// installed font has is drawn as the replacement mark U+FFFD, never dropped;
// the document then carries its `unshown_note` once, at the end of the flow.
//
// Units are PDF points with the origin at the bottom-left corner and y
// growing upwards.
//
// Typical use:
//   LayoutState doc = newDocument("CV-2026-0019 · Matter file", false,
//                                 "Ortega — slip and fall", built_at_ms);
//   drawLetterhead(doc, "Marsh & Cole", "Matter file");
//   drawHeading(doc, "Summary", openingHeight(summary));
//   drawParagraph(doc, summary);
//   Result<Bytes> pdf = finishDocument(doc);
//
// The document is built wholly in memory; nothing touches the disk and no
// clock is read (the moment of building comes in as an argument), so the
// same input gives the same bytes on the same machine. No input makes the
// layout fail: a word wider than the line is broken, a firm name or footer
// too long for its place is wrapped or shortened with "…". A failure inside
// the PDF writer itself (out of memory) is reported by finishDocument.
//
// The text functions are thread-safe (each thread measures with its own
// Pango font map). A LayoutState belongs to one thread, the one that made it.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "export/bytes.h"

namespace calvero {

// Page geometry.
inline constexpr double kPageWidth = 612;
inline constexpr double kPageHeight = 792;
inline constexpr double kMarginLeft = 64;
inline constexpr double kMarginRight = 548;  // right edge of the text area
inline constexpr double kTextTop = 728;      // where a new page starts its cursor
inline constexpr double kBottomLimit = 72;   // nothing is placed below this
inline constexpr double kFooterRuleY = 50;
inline constexpr double kFooterBaseline = 36;
// The letterhead's firm name and label stay between this x and the right
// margin, clear of the mark and the product name.
inline constexpr double kLetterheadBoxLeft = 168;
// Room kept between the footer's left text and the page numbers.
inline constexpr double kFooterGap = 12;

// The faces by the role the documents give them: Liberation Serif stands in
// for Times (roman, bold, italic), Liberation Sans for Helvetica.
enum class PdfFont { kTimesRoman, kTimesBold, kTimesItalic, kHelvetica };

struct PdfColor {
  double r = 0;
  double g = 0;
  double b = 0;
};

// The colours match the interface's colour tokens of the same names.
inline constexpr PdfColor kInk{0.08, 0.08, 0.08};
inline constexpr PdfColor kInk3{0.41, 0.45, 0.43};
inline constexpr PdfColor kGold{176.0 / 255, 141.0 / 255, 63.0 / 255};
inline constexpr PdfColor kRuleColor{0.90, 0.88, 0.84};

struct ParagraphOptions {
  PdfFont font = PdfFont::kTimesRoman;
  double size = 11.5;
  std::optional<double> lead;  // line height; 1.45 × size when absent
  double indent = 0;
  PdfColor color = kInk;
  double gap = 6;  // space after the paragraph
};

// A part of a paragraph that leads to a named destination of the same
// document: the bytes [begin, end) of the paragraph's text, which must be
// valid UTF-8 and lie within one word.
struct TextLink {
  size_t begin = 0;
  size_t end = 0;
  std::string dest;

  bool operator==(const TextLink&) const = default;
};

// What a paragraph adds to the document's navigation.
struct ParagraphMarks {
  std::vector<TextLink> links;
  std::string anchor;    // a named destination at its first line ("" for none)
  bool outline = false;  // an entry of the document outline (bookmarks)
};

class PdfDocument;  // the pages drawn so far, replayed into the PDF at the end

// One document being built. `y` is the cursor: the top of the next line on
// the current (last) page.
struct LayoutState {
  LayoutState();
  ~LayoutState();
  LayoutState(LayoutState&&) noexcept;
  LayoutState& operator=(LayoutState&&) noexcept;

  std::unique_ptr<PdfDocument> document;
  double y = kTextTop;
  std::string foot;        // the footer's left text
  bool synthetic = false;  // built from sample-workspace records
  // Page numbers after the footer's left text ("{foot} · i of N") instead of
  // after "Powered by Veltrix" on the right; the product's guides use it.
  bool numbers_left = false;
  // Said once at the end of the flow when some character had to be drawn as
  // the replacement mark; nothing is said when it is empty.
  std::string unshown_note;
};

// A new document with one page and the cursor at 728. Its information: Title
// `title` as it is, Producer "Calvero · Powered by Veltrix", Creator
// "Calvero", creation and modification dates the instant `built_at_ms`
// (milliseconds since 1970, UTC); its language is en-US.
LayoutState newDocument(std::string_view foot, bool synthetic, std::string_view title,
                        int64_t built_at_ms);

// The first page's letterhead: the mark and "Calvero" on the left; the firm
// name (wrapped onto up to three lines that grow upwards from baseline 718,
// the last shortened with "…" when it still does not fit) and the label (one
// line, baseline 705) right-aligned in the box from kLetterheadBoxLeft to
// the right margin; a gold rule. Leaves the cursor at 658. Called once,
// right after newDocument.
void drawLetterhead(LayoutState& state, std::string_view firm_name, std::string_view label);

// A wrapped paragraph; may break onto a new page between any two lines.
void drawParagraph(LayoutState& state, std::string_view text, const ParagraphOptions& options = {},
                   const ParagraphMarks& marks = {});

// A section heading (one line, shortened with "…" if wider than the measure)
// with a rule under it; it takes 42 points. It starts a new page unless its
// 44 points and `keep` more fit above the bottom limit, so that it never
// stands alone at the foot of a page: pass the opening of what follows
// (openingHeight of the next paragraph). Headings are outline entries.
void drawHeading(LayoutState& state, std::string_view text, double keep = 0);

// The height of the first `lines` lines of a paragraph (all of them when it
// has fewer), without the gap after it.
double openingHeight(std::string_view text, const ParagraphOptions& options = {}, int lines = 2);

// Starts a new page unless `height` fits between the cursor and the bottom
// limit. A height taller than a whole page never starts a page.
void needRoom(LayoutState& state, double height);

// The product's mark, drawn in gold on the current page with its origin at
// (x, y); `size` is the side of its 1024-unit design square.
void drawMark(LayoutState& state, double x, double y, double size);

// Closes the flow (with the unshown note when due), draws the footer on
// every page ("Powered by Veltrix · i of N" on the right, or "{foot} · i of
// N" and "Powered by Veltrix" with numbers_left; the left text shortened
// with "…" before it would reach the right one) and returns the PDF file's
// bytes, or the PDF writer's failure.
Result<Bytes> finishDocument(LayoutState& state);

// Number of pages so far.
int pageCount(const LayoutState& state);

// A line as it was placed, for checking a layout without reading the PDF.
struct PlacedLine {
  int page = 0;           // from 1
  double baseline = 0;
  double x = 0;
  double width = 0;
  std::string text;
  bool heading = false;
  bool furniture = false;  // the letterhead or a footer
};
const std::vector<PlacedLine>& placedLines(const LayoutState& state);

// The text as the pages show it: invalid UTF-8 becomes U+FFFD; tab,
// carriage return, the other white space and control characters become
// spaces (a line feed still separates paragraphs). Nothing else is changed:
// quotation marks, dashes and every script are kept as written.
std::string pageText(std::string_view text);

// The lines of `text` at `size` within `width`: one paragraph per line feed,
// words split at runs of white space and joined by one space; an empty
// paragraph gives one empty line. A word wider than the width is broken:
// after a "/" or "-", or before a "." or "@", at the last such place that
// fits, else between characters (never inside one). Characters no installed
// font has come back as U+FFFD.
std::vector<std::string> wrapText(std::string_view text, PdfFont font, double size, double width);

// Advance width in points of `text` at `size`, as Pango shapes it on one line.
double textWidth(std::string_view text, PdfFont font, double size);

// `text` when it fits in `width`, else its longest start that fits with
// "…" appended (never cutting inside a character).
std::string shortenToWidth(std::string_view text, PdfFont font, double size, double width);

// True when every character of `text` has a glyph in some installed font.
bool canShowAll(std::string_view text, PdfFont font);

}  // namespace calvero
