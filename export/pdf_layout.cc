#include "export/pdf_layout.h"

#include <hpdf.h>

#include <array>
#include <chrono>
#include <cstdio>

#include "core/base/text.h"

namespace calvero {

namespace {

constexpr double kLeadFactor = 1.45;
constexpr double kMeasure = kMarginRight - kMarginLeft;  // 484
constexpr double kPageNumberOpacity = 0.8;
constexpr char kProducer[] = "Calvero \u00B7 Powered by Veltrix";
constexpr char kCreator[] = "Calvero";

// Advance widths in thousandths of the size of the WinAnsi codes 0x20 to
// 0xFF, from the standard metrics of the built-in fonts. Code 0xAD (soft
// hyphen) is drawn by viewers with the hyphen glyph, so it carries the
// hyphen's width.
constexpr std::array<std::array<uint16_t, 224>, 4> kWidths = {{
    // Times-Roman
    {
        250, 333, 408, 500, 500, 833, 778, 180, 333, 333, 500, 564, 250, 333, 250, 278,
        500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 278, 278, 564, 564, 564, 444,
        921, 722, 667, 667, 722, 611, 556, 722, 722, 333, 389, 722, 611, 889, 722, 722,
        556, 722, 667, 556, 611, 722, 722, 944, 722, 722, 611, 333, 278, 333, 469, 500,
        333, 444, 500, 444, 500, 444, 333, 500, 500, 278, 278, 500, 278, 778, 500, 500,
        500, 500, 333, 389, 278, 500, 500, 722, 500, 500, 444, 480, 200, 480, 541, 250,
        500, 250, 333, 500, 444, 1000, 500, 500, 333, 1000, 556, 333, 889, 250, 611, 250,
        250, 333, 333, 444, 444, 350, 500, 1000, 333, 980, 389, 333, 722, 250, 444, 722,
        250, 333, 500, 500, 500, 500, 200, 500, 333, 760, 276, 500, 564, 333, 760, 333,
        400, 564, 300, 300, 333, 500, 453, 250, 333, 300, 310, 500, 750, 750, 750, 444,
        722, 722, 722, 722, 722, 722, 889, 667, 611, 611, 611, 611, 333, 333, 333, 333,
        722, 722, 722, 722, 722, 722, 722, 564, 722, 722, 722, 722, 722, 722, 556, 500,
        444, 444, 444, 444, 444, 444, 667, 444, 444, 444, 444, 444, 278, 278, 278, 278,
        500, 500, 500, 500, 500, 500, 500, 564, 500, 500, 500, 500, 500, 500, 500, 500,
    },
    // Times-Bold
    {
        250, 333, 555, 500, 500, 1000, 833, 278, 333, 333, 500, 570, 250, 333, 250, 278,
        500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 333, 333, 570, 570, 570, 500,
        930, 722, 667, 722, 722, 667, 611, 778, 778, 389, 500, 778, 667, 944, 722, 778,
        611, 778, 722, 556, 667, 722, 722, 1000, 722, 722, 667, 333, 278, 333, 581, 500,
        333, 500, 556, 444, 556, 444, 333, 500, 556, 278, 333, 556, 278, 833, 556, 500,
        556, 556, 444, 389, 333, 556, 500, 722, 500, 500, 444, 394, 220, 394, 520, 250,
        500, 250, 333, 500, 500, 1000, 500, 500, 333, 1000, 556, 333, 1000, 250, 667, 250,
        250, 333, 333, 500, 500, 350, 500, 1000, 333, 1000, 389, 333, 722, 250, 444, 722,
        250, 333, 500, 500, 500, 500, 220, 500, 333, 747, 300, 500, 570, 333, 747, 333,
        400, 570, 300, 300, 333, 556, 540, 250, 333, 300, 330, 500, 750, 750, 750, 500,
        722, 722, 722, 722, 722, 722, 1000, 722, 667, 667, 667, 667, 389, 389, 389, 389,
        722, 722, 778, 778, 778, 778, 778, 570, 778, 722, 722, 722, 722, 722, 611, 556,
        500, 500, 500, 500, 500, 500, 722, 444, 444, 444, 444, 444, 278, 278, 278, 278,
        500, 556, 500, 500, 500, 500, 500, 570, 500, 556, 556, 556, 556, 500, 556, 500,
    },
    // Times-Italic
    {
        250, 333, 420, 500, 500, 833, 778, 214, 333, 333, 500, 675, 250, 333, 250, 278,
        500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 333, 333, 675, 675, 675, 500,
        920, 611, 611, 667, 722, 611, 611, 722, 722, 333, 444, 667, 556, 833, 667, 722,
        611, 722, 611, 500, 556, 722, 611, 833, 611, 556, 556, 389, 278, 389, 422, 500,
        333, 500, 500, 444, 500, 444, 278, 500, 500, 278, 278, 444, 278, 722, 500, 500,
        500, 500, 389, 389, 278, 500, 444, 667, 444, 444, 389, 400, 275, 400, 541, 250,
        500, 250, 333, 500, 556, 889, 500, 500, 333, 1000, 500, 333, 944, 250, 556, 250,
        250, 333, 333, 556, 556, 350, 500, 889, 333, 980, 389, 333, 667, 250, 389, 556,
        250, 389, 500, 500, 500, 500, 275, 500, 333, 760, 276, 500, 675, 333, 760, 333,
        400, 675, 300, 300, 333, 500, 523, 250, 333, 300, 310, 500, 750, 750, 750, 500,
        611, 611, 611, 611, 611, 611, 889, 667, 611, 611, 611, 611, 333, 333, 333, 333,
        722, 667, 722, 722, 722, 722, 722, 675, 722, 722, 722, 722, 722, 556, 611, 500,
        500, 500, 500, 500, 500, 500, 667, 444, 444, 444, 444, 444, 278, 278, 278, 278,
        500, 500, 500, 500, 500, 500, 500, 675, 500, 500, 500, 500, 500, 444, 500, 444,
    },
    // Helvetica
    {
        278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,
        556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,
        1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,
        667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,
        333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,
        556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584, 278,
        556, 278, 222, 556, 333, 1000, 556, 556, 333, 1000, 667, 333, 1000, 278, 611, 278,
        278, 222, 222, 333, 333, 350, 556, 1000, 333, 1000, 500, 333, 944, 278, 500, 667,
        278, 333, 556, 556, 556, 556, 260, 556, 333, 737, 370, 556, 584, 333, 737, 333,
        400, 584, 333, 333, 333, 556, 537, 278, 333, 333, 365, 556, 834, 834, 834, 611,
        667, 667, 667, 667, 667, 667, 1000, 722, 667, 667, 667, 667, 278, 278, 278, 278,
        722, 722, 778, 778, 778, 778, 778, 584, 778, 722, 722, 722, 722, 667, 667, 611,
        556, 556, 556, 556, 556, 556, 889, 500, 556, 556, 556, 556, 278, 278, 278, 278,
        556, 556, 556, 556, 556, 556, 556, 584, 611, 556, 556, 556, 556, 500, 556, 500,
    },
}};

const char* fontName(PdfFont font) {
  switch (font) {
    case PdfFont::kTimesRoman: return "Times-Roman";
    case PdfFont::kTimesBold: return "Times-Bold";
    case PdfFont::kTimesItalic: return "Times-Italic";
    case PdfFont::kHelvetica: return "Helvetica";
  }
  return "Times-Roman";
}

// The WinAnsi byte of a character toPdfText keeps, or 0 for one it drops.
// Tab, line feed and carriage return are drawn as spaces: the fonts have no
// glyph for them.
uint8_t winAnsiByte(char32_t cp) {
  if (cp == '\t' || cp == '\n' || cp == '\r') return ' ';
  if ((cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<uint8_t>(cp);
  switch (cp) {
    case U'\u2013': return 0x96;  // en dash
    case U'\u2014': return 0x97;  // em dash
    case U'\u2022': return 0x95;  // bullet
    case U'\u20AC': return 0x80;  // euro sign
    default: return 0;
  }
}

// WinAnsi bytes of text that toPdfText has already restricted.
std::string encodeWinAnsi(std::string_view pdf_text) {
  std::string out;
  out.reserve(pdf_text.size());
  for (size_t pos = 0; pos < pdf_text.size();) {
    size_t len = 0;
    char32_t cp = text::decodeAt(pdf_text, pos, &len);
    pos += len;
    if (uint8_t b = winAnsiByte(cp)) out.push_back(static_cast<char>(b));
  }
  return out;
}

// Width in thousandths of the size of WinAnsi bytes.
int64_t widthUnits(std::string_view win_ansi, PdfFont font) {
  const auto& table = kWidths[static_cast<size_t>(font)];
  int64_t units = 0;
  for (char c : win_ansi) {
    auto b = static_cast<uint8_t>(c);
    if (b >= 0x20) units += table[b - 0x20];
  }
  return units;
}

double pointsOf(int64_t units, double size) { return static_cast<double>(units) * size / 1000.0; }

std::string replacementOf(char32_t cp) {
  switch (cp) {
    case U'\u2018': case U'\u2019': return "'";
    case U'\u201C': case U'\u201D': return "\"";
    case U'\u2026': return "...";
    case U'\u2192': return "->";
    case U'\u2264': return "<=";
    case U'\u2265': return ">=";
    default: return {};
  }
}

bool keptByPdfText(char32_t cp) {
  return cp == '\t' || cp == '\n' || cp == '\r' || (cp >= 0x20 && cp <= 0x7E) ||
         (cp >= 0xA0 && cp <= 0xFF) || cp == U'\u2013' || cp == U'\u2014' || cp == U'\u2022' ||
         cp == U'\u20AC';
}

}  // namespace

// The PDF writer's document with its pages and fonts. The writer reports
// failures through a callback; the callback only records the first one
// (it must never unwind or jump through the writer's C frames), and every
// drawing call stops once a failure is recorded.
class PdfDocument {
 public:
  PdfDocument() = default;
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;
  ~PdfDocument() {
    if (doc_) HPDF_Free(doc_);
  }

  static void onError(HPDF_STATUS error_no, HPDF_STATUS detail_no, void* user_data) noexcept {
    auto* self = static_cast<PdfDocument*>(user_data);
    // Reading the saved file to its end is reported as an error; it is not one.
    if (self->reading_ && error_no == HPDF_STREAM_EOF) return;
    if (self->error_no_ == HPDF_OK) {
      self->error_no_ = error_no;
      self->detail_no_ = detail_no;
    }
  }

  bool open() {
    doc_ = HPDF_New(&PdfDocument::onError, this);
    if (!doc_) {
      if (error_no_ == HPDF_OK) error_no_ = HPDF_FAILD_TO_ALLOC_MEM;
      return false;
    }
    HPDF_SetCompressionMode(doc_, HPDF_COMP_ALL);
    for (PdfFont font : {PdfFont::kTimesRoman, PdfFont::kTimesBold, PdfFont::kTimesItalic,
                         PdfFont::kHelvetica}) {
      fonts_[static_cast<size_t>(font)] = HPDF_GetFont(doc_, fontName(font), "WinAnsiEncoding");
    }
    return ok();
  }

  bool ok() const { return doc_ != nullptr && error_no_ == HPDF_OK; }
  HPDF_Doc doc() const { return doc_; }
  // The page drawing goes to: the last page added, or the one selected.
  HPDF_Page page() const { return current_; }
  void select(HPDF_Page page) { current_ = page; }
  const std::vector<HPDF_Page>& pages() const { return pages_; }
  HPDF_Font font(PdfFont f) const { return fonts_[static_cast<size_t>(f)]; }

  bool addPage() {
    if (!ok()) return false;
    HPDF_Page page = HPDF_AddPage(doc_);
    if (!page) return false;
    HPDF_Page_SetWidth(page, kPageWidth);
    HPDF_Page_SetHeight(page, kPageHeight);
    pages_.push_back(page);
    current_ = page;
    return ok();
  }

  Error error() const {
    char code[64];
    std::snprintf(code, sizeof code, "0x%04X/%u", static_cast<unsigned>(error_no_),
                  static_cast<unsigned>(detail_no_));
    return makeError(ErrorCode::kInternal, std::string("the PDF writer failed (") + code + ")");
  }

  Result<Bytes> save() {
    if (!ok()) return error();
    if (HPDF_SaveToStream(doc_) != HPDF_OK || !ok()) return error();
    Bytes out(HPDF_GetStreamSize(doc_));
    reading_ = true;
    size_t pos = 0;
    while (pos < out.size()) {
      HPDF_UINT32 len = static_cast<HPDF_UINT32>(out.size() - pos);
      HPDF_STATUS status = HPDF_ReadFromStream(doc_, out.data() + pos, &len);
      pos += len;
      if (status != HPDF_OK || len == 0) break;
    }
    reading_ = false;
    if (pos != out.size() || error_no_ != HPDF_OK) return error();
    return out;
  }

 private:
  HPDF_Doc doc_ = nullptr;
  std::vector<HPDF_Page> pages_;
  HPDF_Page current_ = nullptr;
  std::array<HPDF_Font, 4> fonts_{};
  HPDF_STATUS error_no_ = HPDF_OK;
  HPDF_STATUS detail_no_ = 0;
  bool reading_ = false;
};

LayoutState::LayoutState() = default;
LayoutState::~LayoutState() = default;
LayoutState::LayoutState(LayoutState&&) noexcept = default;
LayoutState& LayoutState::operator=(LayoutState&&) noexcept = default;

namespace {

bool usable(const LayoutState& state) { return state.document && state.document->ok(); }

// Draws WinAnsi bytes with the left end of the baseline at (x, baseline).
void showText(PdfDocument& d, const std::string& win_ansi, PdfFont font, double size,
              PdfColor color, double x, double baseline) {
  if (win_ansi.empty() || !d.ok()) return;
  HPDF_Page page = d.page();
  HPDF_Page_SetRGBFill(page, color.r, color.g, color.b);
  HPDF_Page_BeginText(page);
  HPDF_Page_SetFontAndSize(page, d.font(font), size);
  HPDF_Page_TextOut(page, x, baseline, win_ansi.c_str());
  HPDF_Page_EndText(page);
}

// Draws text (any UTF-8) so that it ends at x `right`.
void showTextRight(PdfDocument& d, std::string_view text, PdfFont font, double size,
                   PdfColor color, double right, double baseline) {
  std::string bytes = encodeWinAnsi(toPdfText(text));
  showText(d, bytes, font, size, color, right - pointsOf(widthUnits(bytes, font), size), baseline);
}

void drawRule(PdfDocument& d, double x1, double y1, double x2, double y2, double width,
              PdfColor color) {
  if (!d.ok()) return;
  HPDF_Page page = d.page();
  HPDF_Page_SetLineWidth(page, width);
  HPDF_Page_SetLineCap(page, HPDF_BUTT_END);
  HPDF_Page_SetRGBStroke(page, color.r, color.g, color.b);
  HPDF_Page_MoveTo(page, x1, y1);
  HPDF_Page_LineTo(page, x2, y2);
  HPDF_Page_Stroke(page);
}

// Before placing anything of height h: a new page when it would end below
// the bottom limit.
void makeRoom(LayoutState& state, double h) {
  if (state.y - h < kBottomLimit) {
    state.document->addPage();
    state.y = kTextTop;
  }
}

HPDF_Date pdfDate(int64_t millis) {
  using namespace std::chrono;
  sys_time<milliseconds> t{milliseconds{millis}};
  sys_days day = floor<days>(t);
  year_month_day ymd{day};
  hh_mm_ss<seconds> hms{floor<seconds>(t - day)};
  HPDF_Date date{};
  date.year = static_cast<int>(ymd.year());
  date.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  date.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  date.hour = static_cast<int>(hms.hours().count());
  date.minutes = static_cast<int>(hms.minutes().count());
  date.seconds = static_cast<int>(hms.seconds().count());
  date.ind = 'Z';
  return date;
}

// A text for the document information: valid UTF-8 without NUL and, since
// the writer reads at most three-byte sequences, without characters beyond
// the Basic Multilingual Plane; cut to what the writer accepts.
std::string informationText(std::string_view input) {
  const std::string clean = text::sanitizeUtf8(input);
  std::string out;
  out.reserve(clean.size());
  for (size_t pos = 0; pos < clean.size();) {
    size_t len = 0;
    const char32_t cp = text::decodeAt(clean, pos, &len);
    if (cp != 0 && cp <= 0xFFFF && out.size() + len <= HPDF_LIMIT_MAX_STRING_LEN) {
      out.append(clean, pos, len);
    }
    pos += len;
  }
  return out;
}

void setInformation(PdfDocument& d, std::string_view title, int64_t built_at_ms) {
  HPDF_Doc doc = d.doc();
  // Information strings go through the UTF-8 encoder and are stored as
  // UTF-16, so the title keeps the characters the page fonts cannot show
  // (a client named Łukasz or Nguyễn).
  HPDF_UseUTFEncodings(doc);
  HPDF_SetCurrentEncoder(doc, "UTF-8");
  HPDF_SetInfoAttr(doc, HPDF_INFO_TITLE, informationText(title).c_str());
  HPDF_SetInfoAttr(doc, HPDF_INFO_PRODUCER, kProducer);
  HPDF_SetInfoAttr(doc, HPDF_INFO_CREATOR, kCreator);
  HPDF_Date date = pdfDate(built_at_ms);
  HPDF_SetInfoDateAttr(doc, HPDF_INFO_CREATION_DATE, date);
  HPDF_SetInfoDateAttr(doc, HPDF_INFO_MOD_DATE, date);
}

void drawFooter(PdfDocument& d, const std::string& left, const std::string& right,
                HPDF_ExtGState translucent) {
  constexpr double kSize = 8.5;
  drawRule(d, kMarginLeft, kFooterRuleY, kMarginRight, kFooterRuleY, 0.5, kRuleColor);
  showText(d, encodeWinAnsi(left), PdfFont::kHelvetica, kSize, kInk3, kMarginLeft,
           kFooterBaseline);
  if (!d.ok()) return;
  HPDF_Page_GSave(d.page());
  HPDF_Page_SetExtGState(d.page(), translucent);
  showTextRight(d, right, PdfFont::kHelvetica, kSize, kInk3, kMarginRight, kFooterBaseline);
  if (d.ok()) HPDF_Page_GRestore(d.page());
}

}  // namespace

std::string toPdfText(std::string_view input) {
  std::string clean = text::sanitizeUtf8(input);
  std::string out;
  out.reserve(clean.size());
  for (size_t pos = 0; pos < clean.size();) {
    size_t len = 0;
    char32_t cp = text::decodeAt(clean, pos, &len);
    pos += len;
    std::string replacement = replacementOf(cp);
    if (!replacement.empty()) {
      out += replacement;
    } else if (keptByPdfText(cp)) {
      text::appendUtf8(out, cp);
    }
  }
  return out;
}

double textWidth(std::string_view text, PdfFont font, double size) {
  return pointsOf(widthUnits(encodeWinAnsi(toPdfText(text)), font), size);
}

std::vector<std::string> wrapText(std::string_view input, PdfFont font, double size,
                                  double width) {
  const std::string pdf_text = toPdfText(input);
  const int64_t space_units = widthUnits(" ", font);
  std::vector<std::string> lines;
  for (std::string_view paragraph : text::split(pdf_text, '\n')) {
    std::string line;
    int64_t line_units = 0;
    size_t pos = 0;
    while (pos < paragraph.size()) {
      // Skip a run of white space, then take the word up to the next one.
      size_t len = 0;
      if (text::isJsSpace(text::decodeAt(paragraph, pos, &len))) {
        pos += len;
        continue;
      }
      size_t start = pos;
      while (pos < paragraph.size() && !text::isJsSpace(text::decodeAt(paragraph, pos, &len))) {
        pos += len;
      }
      std::string_view word = paragraph.substr(start, pos - start);
      int64_t word_units = widthUnits(encodeWinAnsi(word), font);
      if (pointsOf(word_units, size) > width) {
        // A word wider than the line (an address, a claim number, a pasted
        // run without spaces) is broken between characters, so that nothing
        // runs off the page; its last piece starts the line that follows.
        if (!line.empty()) lines.push_back(std::move(line));
        line.clear();
        line_units = 0;
        for (size_t at = 0; at < word.size();) {
          size_t cp_len = 0;
          text::decodeAt(word, at, &cp_len);
          cp_len = std::max<size_t>(cp_len, 1);
          const std::string_view piece = word.substr(at, cp_len);
          const int64_t piece_units = widthUnits(encodeWinAnsi(piece), font);
          if (!line.empty() && pointsOf(line_units + piece_units, size) > width) {
            lines.push_back(std::move(line));
            line.clear();
            line_units = 0;
          }
          line += piece;
          line_units += piece_units;
          at += cp_len;
        }
        continue;
      }
      int64_t candidate_units = line.empty() ? word_units : line_units + space_units + word_units;
      if (pointsOf(candidate_units, size) > width && !line.empty()) {
        lines.push_back(std::move(line));
        line.assign(word);
        line_units = word_units;
      } else {
        if (!line.empty()) line += ' ';
        line += word;
        line_units = candidate_units;
      }
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

LayoutState newDocument(std::string_view foot, bool synthetic, std::string_view title,
                        int64_t built_at_ms) {
  LayoutState state;
  state.document = std::make_unique<PdfDocument>();
  state.foot = std::string(foot);
  state.synthetic = synthetic;
  state.y = kTextTop;
  if (!state.document->open()) return state;
  setInformation(*state.document, title, built_at_ms);
  state.document->addPage();
  return state;
}

void drawMark(LayoutState& state, double x, double y, double size) {
  if (!usable(state)) return;
  PdfDocument& d = *state.document;
  const double s = size / 1024;
  // The two strokes meet in a closed corner: the upright runs 42 units below
  // the bar's centre line and the bar starts 42 units left of the upright's.
  drawRule(d, x + 392 * s, y + 800 * s, x + 392 * s, y + 182 * s, 84 * s, kGold);
  drawRule(d, x + 350 * s, y + 224 * s, x + 688 * s, y + 224 * s, 84 * s, kGold);
  if (!d.ok()) return;
  HPDF_Page_SetRGBFill(d.page(), kGold.r, kGold.g, kGold.b);
  HPDF_Page_Rectangle(d.page(), x + 716 * s, y + 182 * s, 84 * s, 84 * s);
  HPDF_Page_Fill(d.page());
}

void drawLetterhead(LayoutState& state, std::string_view firm_name, std::string_view label) {
  if (!usable(state)) return;
  PdfDocument& d = *state.document;
  drawMark(state, 58, 698, 36);
  showText(d, "Calvero", PdfFont::kTimesRoman, 15, kInk, 94, 710);
  showTextRight(d, firm_name, PdfFont::kHelvetica, 9, kInk3, kMarginRight, 718);
  showTextRight(d, label, PdfFont::kHelvetica, 9, kInk3, kMarginRight, 705);
  state.y = 684;
  drawRule(d, kMarginLeft, 684, kMarginRight, 684, 0.8, kGold);
  state.y -= 26;
}

void drawParagraph(LayoutState& state, std::string_view text, const ParagraphOptions& options) {
  if (!usable(state)) return;
  const double x = kMarginLeft + options.indent;
  const double lead = options.lead.value_or(kLeadFactor * options.size);
  for (const std::string& line : wrapText(text, options.font, options.size, kMarginRight - x)) {
    makeRoom(state, lead);
    showText(*state.document, encodeWinAnsi(line), options.font, options.size, options.color, x,
             state.y - options.size);
    state.y -= lead;
  }
  state.y -= options.gap;
}

void drawHeading(LayoutState& state, std::string_view text) {
  if (!usable(state)) return;
  makeRoom(state, 44);
  state.y -= 10;
  showText(*state.document, encodeWinAnsi(toPdfText(text)), PdfFont::kTimesRoman, 15, kInk,
           kMarginLeft, state.y - 15);
  state.y -= 22;
  drawRule(*state.document, kMarginLeft, state.y, kMarginRight, state.y, 0.6, kRuleColor);
  state.y -= 10;
}

int pageCount(const LayoutState& state) {
  return state.document ? static_cast<int>(state.document->pages().size()) : 0;
}

Result<Bytes> finishDocument(LayoutState& state) {
  if (!state.document) return makeError(ErrorCode::kInternal, "the PDF document was not created");
  PdfDocument& d = *state.document;
  if (!d.ok()) return d.error();
  HPDF_ExtGState translucent = HPDF_CreateExtGState(d.doc());
  if (translucent) HPDF_ExtGState_SetAlphaFill(translucent, kPageNumberOpacity);
  std::string left = toPdfText(state.foot);
  if (state.synthetic) left += " \u00B7 Synthetic records";
  const std::vector<HPDF_Page> pages = d.pages();
  const size_t count = pages.size();
  for (size_t i = 0; i < count && d.ok(); ++i) {
    d.select(pages[i]);
    const std::string numbers = std::to_string(i + 1) + " of " + std::to_string(count);
    if (state.numbers_left) {
      drawFooter(d, left + " \u00B7 " + numbers, "Powered by Veltrix", translucent);
    } else {
      drawFooter(d, left, "Powered by Veltrix \u00B7 " + numbers, translucent);
    }
  }
  return d.save();
}

}  // namespace calvero
