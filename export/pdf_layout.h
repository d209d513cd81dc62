// The page model of every PDF Calvero writes (the matter file and the
// transcript): text flows top to bottom onto US Letter pages inside fixed
// margins, wraps at word boundaries, breaks onto a new page when the next
// line would cross the bottom limit, and is framed by a letterhead on the
// first page and a footer with page numbers on every page.
//
// Only the four built-in Type 1 faces are used (Times-Roman, Times-Bold,
// Times-Italic, Helvetica), referenced by name and measured with their
// standard metrics; text is encoded as WinAnsi. Units are PDF points with the
// origin at the bottom-left corner and y growing upwards.
//
// Typical use:
//   LayoutState doc = newDocument("CV-2026-0019 · Matter file", false,
//                                 "Ortega — slip and fall", built_at_ms);
//   drawLetterhead(doc, "Marsh & Cole", "Matter file");
//   drawHeading(doc, "Summary");
//   drawParagraph(doc, "The caller slipped …");
//   Result<Bytes> pdf = finishDocument(doc);
//
// The document is built wholly in memory; nothing touches the disk and no
// clock is read (the moment of building comes in as an argument). No input
// makes the layout fail: what the fonts cannot encode is dropped, over-long
// words run past the margin. A failure inside the PDF writer itself (out of
// memory) is kept in the state and reported by finishDocument.
//
// The text functions are pure and thread-safe. A LayoutState belongs to one
// thread at a time; different documents may be built on different threads.
#pragma once

#include <cstdint>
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

class PdfDocument;  // the PDF writer's document, its pages, fonts and first error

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
};

// A new document with one page and the cursor at 728. Its information: Title
// `title` (as it is: the information is not drawn with the page fonts; only
// characters beyond U+FFFF are left out), Producer "Calvero · Powered by
// Veltrix", Creator "Calvero", creation and modification dates the instant
// `built_at_ms` (milliseconds since 1970, UTC).
LayoutState newDocument(std::string_view foot, bool synthetic, std::string_view title,
                        int64_t built_at_ms);

// The first page's letterhead: the mark, "Calvero", the firm name and the
// label right-aligned, a gold rule; leaves the cursor at 658. Called once,
// right after newDocument.
void drawLetterhead(LayoutState& state, std::string_view firm_name, std::string_view label);

// A wrapped paragraph; may break onto a new page between any two lines.
void drawParagraph(LayoutState& state, std::string_view text, const ParagraphOptions& options = {});

// A section heading (not wrapped) with a rule under it; needs 44 points.
void drawHeading(LayoutState& state, std::string_view text);

// The product's mark, drawn in gold on the current page with its origin at
// (x, y); `size` is the side of its 1024-unit design square.
void drawMark(LayoutState& state, double x, double y, double size);

// Draws the footer on every page ("Powered by Veltrix · i of N" on the right,
// or "{foot} · i of N" and "Powered by Veltrix" with numbers_left)
// and returns the PDF file's bytes, or the PDF writer's first failure.
Result<Bytes> finishDocument(LayoutState& state);

// Number of pages so far.
int pageCount(const LayoutState& state);

// The text restricted to what the fonts can encode: typographic quotes become
// straight ones, "…" "...", "→" "->", "≤" "<=", "≥" ">="; then everything is
// dropped except tab, line feed, carriage return, U+0020–U+007E,
// U+00A0–U+00FF, en dash, em dash, bullet and euro sign. Invalid UTF-8 is
// dropped too. The result is UTF-8.
std::string toPdfText(std::string_view text);

// The lines of `text` (after toPdfText) at `size` within `width`: one
// paragraph per line feed, words split at runs of white space and joined by
// one space; an empty paragraph gives one empty line; a word wider than the
// width stands alone on its line (words are never broken).
std::vector<std::string> wrapText(std::string_view text, PdfFont font, double size, double width);

// Advance width in points of `text` (after toPdfText) at `size`, from the
// font's standard metrics without kerning.
double textWidth(std::string_view text, PdfFont font, double size);

}  // namespace calvero
